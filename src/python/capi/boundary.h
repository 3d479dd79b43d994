// Where a call from the interpreter enters the module: the body's Result is
// turned into the slot's return value or a raised exception, and no C++
// exception ever crosses into the interpreter. There is one guard per kind of
// slot, and every slot and function of the module enters through one of them.
#pragma once

#include <exception>
#include <new>

#include "python/capi/host_error.h"

namespace brevink::py {

// Runs `body`; a C++ exception becomes the host's exception (MemoryError for
// std::bad_alloc) and the slot's failure value `failed` is returned.
template <class T, class Body>
T catching(T failed, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_Format(PyExc_SystemError, "brevink_auth: %s", e.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "brevink_auth: unexpected C++ exception");
  }
  return failed;
}

// Functions, methods, getters and the slots that return an object: the body
// gives Result<Ref>; null on error.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  return catching<PyObject*>(nullptr, [&]() -> PyObject* {
    Result<Ref> result = body();
    if (!result) return raise(std::move(result).error());
    return result.value().release();
  });
}

// Slots that return a status (__setattr__, module execution): the body gives
// Result<void>; 0, or -1 on error.
template <class Body>
int guarded_status(Body&& body) noexcept {
  return catching(-1, [&] {
    Result<void> result = body();
    if (result) return 0;
    raise(std::move(result).error());
    return -1;
  });
}

// Slots that return a truth value (`in`): the body gives Result<bool>; 1 or 0,
// or -1 on error.
template <class Body>
int guarded_truth(Body&& body) noexcept {
  return catching(-1, [&] {
    Result<bool> result = body();
    if (result) return result.value() ? 1 : 0;
    raise(std::move(result).error());
    return -1;
  });
}

// __hash__: the body gives the hash, which is never -1 (the error marker).
template <class Body>
Py_hash_t guarded_hash(Body&& body) noexcept {
  return catching<Py_hash_t>(-1, [&]() -> Py_hash_t { return body(); });
}

// Slots that return nothing (deallocation): a failure cannot be raised, so it
// goes to the interpreter's hook for unraisable errors.
template <class Body>
void guarded_void(Body&& body) noexcept {
  if (catching(false, [&] {
        body();
        return true;
      })) {
    return;
  }
  PyErr_WriteUnraisable(nullptr);
}

// None, as a function's result.
inline Result<Ref> none() { return Ref::borrow(Py_None); }

}  // namespace brevink::py
