// How a function or method is described to the interpreter: the docstring
// with its text signature, the method-table entries of each calling
// convention, and the binding of a fully required signature.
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

// A function whose parameters are all required: binds them, with the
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

}  // namespace brevink::py
