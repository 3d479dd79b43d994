// The module's entry point and its execution step.
#include <array>

#include "engine/model/action.h"
#include "engine/build/role_build.h"
#include "python/capi/boundary.h"
#include "python/capi/static_str.h"
#include "python/capi/text.h"
#include "python/entities/classes.h"
#include "python/functions/functions.h"

namespace brevink::py {
namespace {

// In the order of __all__.
PyMethodDef* const kFunctions[] = {
    &make_resource_def,    &resources_built_def,  &rebuild_def,        &rebuild_resource_def,
    &build_role_def,       &build_permission_def, &auth_roles_def,     &assert_every_def,
    &filter_roles_def,     &filter_one_role_def,  &arg_matches_def,    &check_wildcard_def,
    &cache_clear_def,      &configure_caches_def, &cache_info_def,     &parse_permission_args_def,
    &parse_permission_def, &parse_body_def,       &parse_sub_role_def, &parse_role_def,
    &load_resources_def,   &load_roles_def,       &yaml_load_def,      &check_enums_def,
};

StaticStr all_key("__all__");

// The module's __all__, made on first use. Read from the module's own dict,
// which is all the attribute read would look at for a new module: under a
// failed allocation, the interpreter's missing-attribute path (3.13) can
// return no value and no error at all.
Result<Ref> all_names(PyObject* module) {
  PyObject* attributes = PyModule_GetDict(module);
  BRV_TRY_ASSIGN(Ref all, own_item(attributes, all_key));
  if (all) return all;
  BRV_TRY_ASSIGN(all, checked(PyList_New(0)));
  BRV_TRY(set_item(attributes, all_key, all.get()));
  return all;
}

// Appends `name` to __all__ and then sets the attribute.
Result<void> add(PyObject* module, const char* name, Ref value) {
  BRV_TRY_ASSIGN(Ref all, all_names(module));
  if (!PyList_Check(all.get())) {
    return format_error(PyExc_TypeError, "__all__ must be a list, not '%.200s'", Py_TYPE(all.get())->tp_name);
  }
  BRV_TRY_ASSIGN(Ref text, new_str(name));
  BRV_TRY(checked_status(PyList_Append(all.get(), text.get())));
  return checked_status(PyObject_SetAttrString(module, name, value.get()));
}

// A str __name__ as UTF-8 text (valid while `name` lives).
Result<const char*> name_text(PyObject* name) {
  const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
  if (!text) {
    if (!PyErr_Occurred()) return error_of(PyExc_TypeError, "__name__ must be a str");
    return fetch_error();
  }
  return text;
}

// The classes are made, then the public ones join the module.
Result<void> add_classes(PyObject* module) {
  BRV_TRY(make_native_classes());
  for (NativeClass* cls : native_classes()) {
    if (cls->is_public())
      BRV_TRY(add(module, cls->name(), Ref::borrow(reinterpret_cast<PyObject*>(cls->type()))));
  }
  return {};
}

Result<void> add_functions(PyObject* module) {
  BRV_TRY_ASSIGN(Ref module_name, checked(PyObject_GetAttrString(module, "__name__")));
  for (PyMethodDef* def : kFunctions) {
    BRV_TRY_ASSIGN(Ref fn, checked(PyCFunction_NewEx(def, module, module_name.get())));
    BRV_TRY_ASSIGN(Ref name, checked(PyObject_GetAttrString(fn.get(), "__name__")));
    BRV_TRY_ASSIGN(const char* text, name_text(name.get()));
    BRV_TRY(add(module, text, std::move(fn)));
  }
  return {};
}

template <std::size_t N>
Result<Ref> str_tuple(const std::array<std::string_view, N>& names) {
  BRV_TRY_ASSIGN(Ref tuple, checked(PyTuple_New(N)));
  for (std::size_t i = 0; i < N; ++i) {
    BRV_TRY_ASSIGN(Ref item, new_str(names[i]));
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return tuple;
}

Result<void> add_constants(PyObject* module) {
  BRV_TRY_ASSIGN(Ref profile, new_str("release"));
  BRV_TRY(add(module, "BUILD_PROFILE", std::move(profile)));
  BRV_TRY_ASSIGN(Ref max_depth, checked(PyLong_FromUnsignedLongLong(kMaxDepth)));
  BRV_TRY(add(module, "MAX_DEPTH", std::move(max_depth)));
  BRV_TRY_ASSIGN(Ref null_arg, new_str(kNullResourceArg));
  BRV_TRY(add(module, "NULL_RESOURCE_ARG", std::move(null_arg)));
  BRV_TRY_ASSIGN(Ref actions, str_tuple(kActionNames));
  BRV_TRY(add(module, "ACTION_VALUES", std::move(actions)));
  BRV_TRY_ASSIGN(Ref wildcards, str_tuple(kWildcardNames));
  return add(module, "WILDCARD_VALUES", std::move(wildcards));
}

// The module keeps process-wide type objects and host handles; handing them to
// another interpreter would mix objects across interpreters, so only the main
// interpreter may load it.
Result<void> require_main_interpreter() {
  if (PyInterpreterState_Get() == PyInterpreterState_Main()) return {};
  return error_of(PyExc_ImportError,
                  "brevink_auth._brevink_auth_core cannot be loaded in a sub-interpreter: it keeps "
                  "process-wide types and handles that belong to the main interpreter");
}

Result<void> exec_steps(PyObject* module) {
  BRV_TRY(require_main_interpreter());
  if (!PyModule_Check(module)) {
    return format_error(PyExc_TypeError, "expected a module, not '%.200s'", Py_TYPE(module)->tp_name);
  }
  BRV_TRY(add_classes(module));
  BRV_TRY(add_functions(module));
  return add_constants(module);
}

int module_exec(PyObject* module) {
  return guarded_status([&] { return exec_steps(module); });
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "_brevink_auth_core",
    "The extension module `brevink_auth._brevink_auth_core`.\n"
    "\n"
    "`gil_used = true`: the module relies on the GIL for the ordering guarantees of the calls it\n"
    "makes back into Python (registry lookups, `re`, the pydantic shadow models), so it asks\n"
    "free-threaded interpreters to keep the GIL enabled while it is loaded.",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace brevink::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__brevink_auth_core() {
  return PyModuleDef_Init(&brevink::py::kModule);
}
