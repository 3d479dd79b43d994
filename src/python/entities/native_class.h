// The one shape of every native class: a type object made from a spec whose
// instances hold exactly one engine value or record (the payload), set when the
// instance is made and destroyed with it. Instances carry a weak-reference slot,
// no instance dict, and stay out of the cyclic collector: a payload holds only
// engine data, never a host reference, so no cycle can run through it.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "python/capi/boundary.h"

#include <structmember.h>

namespace brevink::py {

template <class Payload>
struct NativeObject {
  PyObject_HEAD
  PyObject* weakrefs;
  // Raw storage keeps the struct standard-layout (offsetof stays defined) and
  // lets the payload's lifetime follow the instance's, not the allocator's.
  alignas(Payload) unsigned char storage[sizeof(Payload)];
};

template <class Payload>
Payload& payload_of(PyObject* self) {
  return *std::launder(reinterpret_cast<Payload*>(reinterpret_cast<NativeObject<Payload>*>(self)->storage));
}

// A new instance of `cls` (the class itself or a subclass made at run time)
// that takes over `value`. The value exists before anything is allocated, so
// no failure can leave a half-made instance behind.
template <class Payload>
Result<Ref> wrap(PyTypeObject* cls, Payload&& value) {
  PyObject* self = cls->tp_alloc(cls, 0);
  if (!self) return fetch_error();
  reinterpret_cast<NativeObject<Payload>*>(self)->weakrefs = nullptr;
  new (reinterpret_cast<NativeObject<Payload>*>(self)->storage) Payload(std::move(value));
  return Ref::steal(self);
}

// Instances of a heap type own a reference to their class (taken by tp_alloc);
// it is read before the memory goes and dropped last. Run-time subclasses reach
// this through the interpreter's subtype dealloc, which leaves that reference
// to the base whose dealloc is a heap type's.
template <class Payload>
void native_dealloc(PyObject* self) {
  guarded_void([self] {
    PyTypeObject* cls = Py_TYPE(self);
    if (reinterpret_cast<NativeObject<Payload>*>(self)->weakrefs) PyObject_ClearWeakRefs(self);
    payload_of<Payload>(self).~Payload();
    cls->tp_free(self);
    Py_DECREF(cls);
  });
}

// The spec member that gives the type its weak-reference slot.
template <class Payload>
inline PyMemberDef weakref_member[] = {
    {"__weaklistoffset__", T_PYSSIZET, static_cast<Py_ssize_t>(offsetof(NativeObject<Payload>, weakrefs)),
     READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

template <class Payload>
constexpr int native_basicsize = static_cast<int>(sizeof(NativeObject<Payload>));

// A class's declaration and its type object, made once per process at module
// start-up and never released: instances and run-time subclasses outlive any
// one module object (a module imported again reuses the same classes).
struct NativeClass {
  // The bare class name, for the start-up failure message.
  const char* name;
  PyType_Spec* spec;
  // Added to the module and its __all__; the helper classes are not.
  bool is_public;
  PyTypeObject* type = nullptr;
  // A faster way in for the class's common call, set on the type once it is
  // made; it must behave exactly as the constructor slot would. Run-time
  // subclasses do not inherit it.
  vectorcallfunc vectorcall = nullptr;
};

}  // namespace brevink::py
