// The comparison slot of the entity classes: only == and != are answered, and
// only against an instance of the same class; everything else is left to the
// interpreter's own fallback. A class's traits E supply
//   static Result<bool> equal(const Value&, const Value&);
#pragma once

#include "python/capi/boundary.h"
#include "python/entities/protocol.h"

namespace brevink::py {

template <class E>
PyObject* entity_richcompare(PyObject* self, PyObject* other, int op) {
  if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, E::type())) Py_RETURN_NOTIMPLEMENTED;
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(const bool equal, E::equal(value_of<E>(self), value_of<E>(other)));
    return Ref::borrow(equal == (op == Py_EQ) ? Py_True : Py_False);
  });
}

}  // namespace brevink::py
