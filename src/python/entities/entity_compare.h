// The comparison slot of the entity classes: only == and != are answered, and
// only against an instance of the same class; everything else is left to the
// interpreter's own fallback. A class's traits E supply
//   static Result<bool> equal(const Value&, const Value&);
#pragma once

#include "python/capi/boundary.h"
#include "python/entities/protocol.h"

namespace brevink::py {

inline bool is_equality(int op) { return op == Py_EQ || op == Py_NE; }

inline Result<Ref> not_implemented() { return Ref::borrow(Py_NotImplemented); }

// The answer of == or != for two instances found `equal` or not.
inline Result<Ref> equality_result(bool equal, int op) {
  return Ref::borrow(equal == (op == Py_EQ) ? Py_True : Py_False);
}

template <class E>
PyObject* entity_richcompare(PyObject* self, PyObject* other, int op) {
  return guarded([&]() -> Result<Ref> {
    if (!is_equality(op) || !PyObject_TypeCheck(other, E::type())) return not_implemented();
    BRV_TRY_ASSIGN(const bool equal, E::equal(value_of<E>(self), value_of<E>(other)));
    return equality_result(equal, op);
  });
}

}  // namespace brevink::py
