// The one shape of every native class: a type object made from a spec whose
// instances hold exactly one engine value or record (the payload), set when the
// instance is made and destroyed with it. Instances carry a weak-reference slot,
// no instance dict, and stay out of the cyclic collector: a payload holds only
// engine data, never a host reference, so no cycle can run through it.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/capi/boundary.h"

#include <structmember.h>

namespace brevink::py {

template <class Payload>
struct NativeObject {
  PyObject_HEAD PyObject* weakrefs;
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

// A slot of a class's own: a function, a method or getter table, or a text.
template <class T>
PyType_Slot slot(int id, T* value) {
  if constexpr (std::is_function_v<T>) {
    return {id, reinterpret_cast<void*>(value)};
  } else {
    return {id, const_cast<void*>(static_cast<const void*>(value))};
  }
}

// What one class adds to the shape every native class shares.
struct ClassSpec {
  // The bare class name, for messages and the module attribute.
  const char* name;
  // The dotted name the type object is made with.
  const char* spec_name;
  // Added to the module and its __all__; the helper classes are not.
  bool is_public;
  // Every slot but deallocation and the weak-reference member.
  std::vector<PyType_Slot> slots;
  // Flags beyond Py_TPFLAGS_DEFAULT.
  unsigned flags = 0;
  // A faster way in for the class's common call, set on the type once it is
  // made; it must behave exactly as the constructor slot would. Run-time
  // subclasses do not inherit it.
  vectorcallfunc vectorcall = nullptr;
};

// Marks a class immutable: its attributes can no longer be set or deleted
// (the methods of every instance, and a run-time resource class's handle on
// its type, stay as they were made).
void freeze_class(PyTypeObject* type);

// A class of the start-up table and its type object, made once per process at
// module start-up and never released: instances and run-time subclasses
// outlive any one module object (a module imported again reuses the same
// classes).
class NativeClass {
 public:
  NativeClass(const NativeClass&) = delete;
  NativeClass& operator=(const NativeClass&) = delete;

  const char* name() const { return spec_.name; }
  bool is_public() const { return spec_.is_public; }
  // Null until made.
  PyTypeObject* type() const { return type_; }

  // Makes the type object unless it is made already: from the spec, with its
  // bare name as __name__, and then frozen.
  Result<void> make();

 protected:
  NativeClass(ClassSpec spec, int basicsize, destructor dealloc, PyMemberDef* members)
      : spec_(std::move(spec)), basicsize_(basicsize), dealloc_(dealloc), members_(members) {}

 private:
  ClassSpec spec_;
  int basicsize_;
  destructor dealloc_;
  PyMemberDef* members_;
  PyTypeObject* type_ = nullptr;
};

// A native class whose instances hold a Payload: its type, its instance test
// (subclasses count), the payload of an instance, and a new instance of
// exactly the class that takes over a payload.
template <class Payload>
class NativeClassOf final : public NativeClass {
 public:
  explicit NativeClassOf(ClassSpec spec)
      : NativeClass(std::move(spec), native_basicsize<Payload>, native_dealloc<Payload>,
                    weakref_member<Payload>) {}

  bool is_instance(PyObject* object) const { return PyObject_TypeCheck(object, type()); }
  // `object` must pass is_instance.
  static const Payload& payload(PyObject* object) { return payload_of<Payload>(object); }
  Result<Ref> to_host(Payload value) const { return wrap(type(), std::move(value)); }
};

}  // namespace brevink::py
