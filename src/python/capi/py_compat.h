// The C-API calls whose spelling depends on the interpreter version: each is
// private or deprecated in one supported version (3.11 to 3.13) and has a
// public replacement in a later one. Every version test of the binding is here.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>

namespace brevink::py::compat {

// Takes the pending exception: a new reference to a normalized instance with
// its traceback attached, or null when none is pending.
inline PyObject* take_exception() {
#if PY_VERSION_HEX >= 0x030C0000
  return PyErr_GetRaisedException();
#else
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (!type) return nullptr;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback) PyException_SetTraceback(value, traceback);
  Py_DECREF(type);
  Py_XDECREF(traceback);
  return value;
#endif
}

// Makes `exception` (an instance; the reference is taken over) the pending
// exception as it stands: traceback, context and cause are left as they are.
inline void restore_exception(PyObject* exception) {
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exception);
#else
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception))), exception,
                PyException_GetTraceback(exception));
#endif
}

// Reads attribute `name` of `object` as getattr() does, except that an absent
// attribute is no error: 1 with a new reference in `*result`, 0 with null when
// absent (the generic look-up then makes no AttributeError), -1 with an
// exception pending.
inline int optional_attr(PyObject* object, PyObject* name, PyObject** result) {
#if PY_VERSION_HEX >= 0x030D0000
  return PyObject_GetOptionalAttr(object, name, result);
#else
  return _PyObject_LookupAttr(object, name, result);
#endif
}

// A new reference to the namespace of `type`. Static built-in types keep it
// per interpreter from 3.12 on, where their tp_dict is no longer filled in.
inline PyObject* type_dict(PyTypeObject* type) {
#if PY_VERSION_HEX >= 0x030C0000
  return PyType_GetDict(type);
#else
  return Py_XNewRef(type->tp_dict);
#endif
}

// An int from `size` bytes of a little-endian two's complement number.
inline PyObject* long_from_signed_le_bytes(const unsigned char* bytes, std::size_t size) {
#if PY_VERSION_HEX >= 0x030D0000
  return PyLong_FromNativeBytes(bytes, size, Py_ASNATIVEBYTES_LITTLE_ENDIAN);
#else
  return _PyLong_FromByteArray(bytes, size, /*little_endian=*/1, /*is_signed=*/1);
#endif
}

}  // namespace brevink::py::compat
