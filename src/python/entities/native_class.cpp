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

}  // namespace

Result<void> NativeClass::make() {
  if (type_) return {};
  std::vector<PyType_Slot> slots = {{Py_tp_dealloc, reinterpret_cast<void*>(dealloc_)}, {Py_tp_members, members_}};
  slots.insert(slots.end(), spec_.slots.begin(), spec_.slots.end());
  slots.push_back({0, nullptr});
  PyType_Spec spec = {spec_.spec_name, basicsize_, 0, Py_TPFLAGS_DEFAULT | spec_.flags, slots.data()};
  PyObject* made = PyType_FromSpec(&spec);
  if (!made) return creation_failed(spec_.name);
  type_ = reinterpret_cast<PyTypeObject*>(made);
  if (spec_.vectorcall) type_->tp_vectorcall = spec_.vectorcall;
  return {};
}

}  // namespace brevink::py
