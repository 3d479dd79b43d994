#include "python/entities/classes.h"

#include "python/entities/resource_errors.h"

#include <string>

namespace brevink::py {
namespace {

NativeClass* const kClasses[] = {
    &resource_class_decl,
    &permission_class_decl,
    &role_class_decl,
    &resource_definition_class_decl,
    &permission_definition_class_decl,
    &role_definition_class_decl,
    &resource_type_class_decl,
    &resource_seed_class_decl,
};

EngineError creation_failed(const char* name) {
  PyErr_WriteUnraisable(nullptr);
  return error_of(PyExc_SystemError, std::string("failed to create type object for `") + name + "`");
}

}  // namespace

std::span<NativeClass* const> native_classes() { return kClasses; }

PyTypeObject* native_class_named(std::string_view name) {
  for (NativeClass* cls : kClasses) {
    if (name == cls->name) return cls->type;
  }
  return nullptr;
}

Result<void> make_native_classes() {
  set_resource_translations(invalid_resource_value, invalid_permission);
  for (NativeClass* cls : kClasses) {
    if (cls->type) continue;
    PyObject* made = PyType_FromSpec(cls->spec);
    if (!made) return creation_failed(cls->name);
    cls->type = reinterpret_cast<PyTypeObject*>(made);
    if (cls->vectorcall) cls->type->tp_vectorcall = cls->vectorcall;
  }
  return {};
}

}  // namespace brevink::py
