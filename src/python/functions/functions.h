// The method descriptions of the module's functions, each defined beside the
// function it describes; the module adds them in the order of its table.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>

#include "python/capi/args.h"
#include "python/capi/boundary.h"

// The first docstring line is the text signature the interpreter derives.
#define BRV_DOC(signature, text) signature "\n--\n\n" text

namespace brevink::py {

using FastCall = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

inline PyMethodDef fastcall_def(const char* name, FastCall fn, const char* doc) {
  return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn)),
          METH_FASTCALL | METH_KEYWORDS, doc};
}

inline PyMethodDef noargs_def(const char* name, PyCFunction fn, const char* doc) {
  return {name, fn, METH_NOARGS, doc};
}

// A module function whose parameters are all required: binds them, with the
// interpreter's messages for a `def` of that signature, and runs `body` on the
// bound objects.
template <std::size_t N, class Body>
PyObject* call_with_args(const char* name, const std::array<const char*, N>& params, PyObject* const* args,
                         Py_ssize_t nargs, PyObject* kwnames, Body&& body) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, N> bound{};
    BRV_TRY(bind_args({name, params, N}, args, nargs, kwnames, bound));
    return body(bound);
  });
}

extern PyMethodDef build_role_def;
extern PyMethodDef build_permission_def;
extern PyMethodDef auth_roles_def;
extern PyMethodDef assert_every_def;
extern PyMethodDef filter_roles_def;
extern PyMethodDef filter_one_role_def;
extern PyMethodDef arg_matches_def;
extern PyMethodDef check_wildcard_def;
extern PyMethodDef cache_clear_def;
extern PyMethodDef configure_caches_def;
extern PyMethodDef cache_info_def;
extern PyMethodDef parse_permission_args_def;
extern PyMethodDef parse_permission_def;
extern PyMethodDef parse_body_def;
extern PyMethodDef parse_sub_role_def;
extern PyMethodDef parse_role_def;
extern PyMethodDef load_resources_def;
extern PyMethodDef load_roles_def;
extern PyMethodDef yaml_load_def;
extern PyMethodDef check_enums_def;

}  // namespace brevink::py
