// Interned str constants (dict keys, fixed values) made once and kept for the
// life of the process, so hot paths do not build the same str on every call.
#pragma once

#include "python/capi/host_error.h"

namespace brevink::py {

class StaticStr {
 public:
  explicit constexpr StaticStr(const char* text) : text_(text) {}
  StaticStr(const StaticStr&) = delete;
  StaticStr& operator=(const StaticStr&) = delete;

  // Borrowed. Interning cannot release the interpreter lock, so a plain check
  // under that lock is enough here.
  Result<PyObject*> get() {
    if (!object_) {
      object_ = PyUnicode_InternFromString(text_);
      if (!object_) return fetch_error();
    }
    return object_;
  }

 private:
  const char* text_;
  PyObject* object_ = nullptr;
};

// dict[key] = value, with an interned key.
inline Result<void> set_item(PyObject* dict, StaticStr& key, PyObject* value) {
  BRV_TRY_ASSIGN(PyObject * key_str, key.get());
  return checked_status(PyDict_SetItem(dict, key_str, value));
}

// A strong reference to dict[key] (empty when absent), read from the dict's
// own storage: an override in a dict subclass is not called.
inline Result<Ref> own_item(PyObject* dict, StaticStr& key) {
  BRV_TRY_ASSIGN(PyObject * key_str, key.get());
  PyObject* value = PyDict_GetItemWithError(dict, key_str);
  if (!value && PyErr_Occurred()) return fetch_error();
  return Ref::borrow(value);
}

}  // namespace brevink::py
