// Owned references to host objects. Every new reference the binding receives is
// put into a Ref at once, so no error path has to remember a Py_DECREF.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace brevink::py {

class Ref {
 public:
  Ref() = default;
  // Takes over a new reference (which may be null).
  static Ref steal(PyObject* object) { return Ref(object); }
  // Takes a reference of its own to a borrowed object.
  static Ref borrow(PyObject* object) {
    Py_XINCREF(object);
    return Ref(object);
  }

  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      PyObject* old = std::exchange(object_, std::exchange(other.object_, nullptr));
      Py_XDECREF(old);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Hands the reference to the caller (for example as a function's return value).
  PyObject* release() { return std::exchange(object_, nullptr); }
  Ref clone() const { return borrow(object_); }

 private:
  explicit Ref(PyObject* object) : object_(object) {}
  PyObject* object_ = nullptr;
};

}  // namespace brevink::py
