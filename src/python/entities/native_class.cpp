// Making a native class's type object from its spec and the shared slots.
#include "python/entities/native_class.h"

#include <string>

namespace brevink::py {
namespace {

// The host's error goes to the unraisable hook; the one raised names the class.
EngineError creation_failed(const char* name) {
  PyErr_WriteUnraisable(nullptr);
  return error_of(PyExc_SystemError, std::string("failed to create type object for `") + name + "`");
}

// Assigning __name__ back makes the type's internal name, which the
// interpreter prints in its own messages, the bare class name instead of the
// dotted one the spec gave.
Result<void> rename_to_bare_name(PyObject* type) {
  BRV_TRY_ASSIGN(Ref name, checked(PyObject_GetAttrString(type, "__name__")));
  if (!PyUnicode_Check(name.get())) return error_of(PyExc_TypeError, "__name__ must be a str");
  return checked_status(PyObject_SetAttrString(type, "__name__", name.get()));
}

}  // namespace

void freeze_class(PyTypeObject* type) { type->tp_flags |= Py_TPFLAGS_IMMUTABLETYPE; }

Result<void> NativeClass::make() {
  if (type_) return {};
  std::vector<PyType_Slot> slots = {{Py_tp_dealloc, reinterpret_cast<void*>(dealloc_)},
                                    {Py_tp_members, members_}};
  slots.insert(slots.end(), spec_.slots.begin(), spec_.slots.end());
  slots.push_back({0, nullptr});
  PyType_Spec spec = {spec_.spec_name, basicsize_, 0, Py_TPFLAGS_DEFAULT | spec_.flags, slots.data()};
  Ref made = Ref::steal(PyType_FromSpec(&spec));
  if (!made) return creation_failed(spec_.name);
  BRV_TRY(rename_to_bare_name(made.get()));
  type_ = reinterpret_cast<PyTypeObject*>(made.release());
  if (spec_.vectorcall) type_->tp_vectorcall = spec_.vectorcall;
  freeze_class(type_);
  return {};
}

}  // namespace brevink::py
