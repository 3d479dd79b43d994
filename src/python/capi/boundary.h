// Where a call from the interpreter enters the module: the body's Result is
// turned into a return value or a raised exception, and no C++ exception ever
// crosses into the interpreter.
#pragma once

#include <exception>
#include <new>

#include "python/capi/host_error.h"

namespace brevink::py {

template <class Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    Result<Ref> result = body();
    if (!result) return raise(std::move(result).error());
    return result.value().release();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_Format(PyExc_SystemError, "brevink_auth: %s", e.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "brevink_auth: unexpected C++ exception");
  }
  return nullptr;
}

// None, as a function's result.
inline Result<Ref> none() { return Ref::borrow(Py_None); }

}  // namespace brevink::py
