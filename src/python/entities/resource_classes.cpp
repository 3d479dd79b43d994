// The run-time resource classes: one subclass of Resource per resource type,
// made the first time it is needed and kept in the type's class cell, and the
// refusal of every other subclass.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/arg_map.h"
#include "python/capi/args.h"
#include "python/capi/handles.h"
#include "python/capi/static_str.h"
#include "python/capi/text.h"
#include "python/entities/resource.h"
#include "python/entities/resource_helpers.h"

namespace brevink::py {
namespace {

StaticStr kHandleKey("__brevink_resource_type__");
StaticStr kSlotsKey("__slots__");
StaticStr kModuleKey("__module__");
StaticStr kQualnameKey("__qualname__");
StaticStr kDocKey("__doc__");
StaticStr kResourceModule("brevink_auth.entities.resource");
StaticStr kGet("get");

// Classes made, by resource_class and by make_resource's counted failures.
std::atomic<std::uint64_t> classes_made{0};

Result<Ref> class_namespace(const ResourceTypeRef& type, PyObject* name) {
  BRV_TRY_ASSIGN(Ref ns, checked(PyDict_New()));
  BRV_TRY_ASSIGN(Ref no_slots, checked(PyTuple_New(0)));
  BRV_TRY_ASSIGN(PyObject * module, kResourceModule.get());
  BRV_TRY_ASSIGN(Ref handle, resource_type_native.to_host(type));
  BRV_TRY(set_item(ns.get(), kSlotsKey, no_slots.get()));
  BRV_TRY(set_item(ns.get(), kModuleKey, module));
  BRV_TRY(set_item(ns.get(), kQualnameKey, name));
  BRV_TRY(set_item(ns.get(), kDocKey, Py_None));
  BRV_TRY(set_item(ns.get(), kHandleKey, handle.get()));
  return ns;
}

// type(name, (Resource,), namespace); Resource.__init_subclass__ accepts it
// because the namespace holds a handle on a type that has no class yet.
Result<Ref> new_resource_class(const ResourceTypeRef& type) {
  BRV_TRY_ASSIGN(Ref name, new_str(*type->name));
  BRV_TRY_ASSIGN(Ref ns, class_namespace(type, name.get()));
  BRV_TRY_ASSIGN(Ref bases, checked(PyTuple_Pack(1, reinterpret_cast<PyObject*>(resource_native.type()))));
  BRV_TRY_ASSIGN(Ref cls, checked(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&PyType_Type),
                                                               name.get(), bases.get(), ns.get(), nullptr)));
  if (!PyType_Check(cls.get())) return conversion_type_error(cls.get(), "type");
  freeze_class(reinterpret_cast<PyTypeObject*>(cls.get()));
  return cls;
}

Result<PyObject*> stored_class(void* stored) {
  auto* cls = static_cast<PyObject*>(stored);
  if (!PyType_Check(cls))
    return error_of(PyExc_RuntimeError, "brevink_auth: resource class registration failed");
  return cls;
}

// ---- Resource.__init_subclass__ ----

PyObject* init_subclass(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 0> none_bound{};
    BRV_TRY(bind_args({"__init_subclass__", {}, 0}, args, nargs, nullptr, none_bound));
    BRV_TRY_ASSIGN(Ref own, checked(PyObject_GetAttrString(cls, "__dict__")));
    BRV_TRY_ASSIGN(PyObject * get, kGet.get());
    BRV_TRY_ASSIGN(PyObject * key, kHandleKey.get());
    PyObject* call[] = {own.get(), key};
    BRV_TRY_ASSIGN(Ref handle, checked(PyObject_VectorcallMethod(
                                   get, call, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr)));
    if (resource_type_native.is_instance(handle.get()) &&
        !resource_type_native.payload(handle.get())->host_class())
      return none();
    return subclass_refused_error(cls);
  });
}

}  // namespace

void count_resource_class() { classes_made.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t resource_classes_made() { return classes_made.load(std::memory_order_relaxed); }

// The type's class cell holds its class as a process-lifetime reference: the
// cell takes over the new class's reference and never gives it back, so the
// type has no destructor work for it. That is sound because a type whose cell
// is set never dies: an interned type lives in the registry for the whole
// process, and a private type is held by its own class (through the handle in
// the class's namespace), which the cell holds in turn. A release on the
// type's destruction would therefore never run, and if it did it would need
// the interpreter lock on whatever engine thread dropped the type.
Result<PyObject*> resource_class(const ResourceTypeRef& type) {
  if (type == bare_resource_type()) return reinterpret_cast<PyObject*>(resource_native.type());
  if (void* held = type->host_class()) return stored_class(held);
  BRV_TRY_ASSIGN(Ref cls, new_resource_class(type));
  void* stored = type->store_host_class(cls.get());
  if (stored == cls.get()) {
    count_resource_class();
    return cls.release();
  }
  return stored_class(stored);
}

Result<ResourceTypeRef> resource_type_of_class(PyTypeObject* cls) {
  if (cls == resource_native.type()) return bare_resource_type();
  BRV_TRY_ASSIGN(PyObject * key, kHandleKey.get());
  Ref handle = Ref::steal(PyObject_GetAttr(reinterpret_cast<PyObject*>(cls), key));
  if (handle && resource_type_native.is_instance(handle.get()))
    return resource_type_native.payload(handle.get());
  PyErr_Clear();
  return subclass_refused_error(reinterpret_cast<PyObject*>(cls));
}

EngineError subclass_refused_error(PyObject* cls) {
  Ref name = Ref::steal(PyObject_GetAttrString(cls, "__name__"));
  const std::optional<std::string_view> text = name ? encodable_text(name.get()) : std::nullopt;
  PyErr_Clear();
  return error_of(PyExc_TypeError, "cannot subclass Resource (class '" + std::string(text.value_or("?")) +
                                       "'): resource classes are created by the engine; use "
                                       "ResourceDefinition(resource_name=..., args=...).get_resource()");
}

PyMethodDef init_subclass_def() {
  PyMethodDef def = fastcall_def(
      "__init_subclass__", init_subclass,
      BRV_DOC("__init_subclass__($cls, **_kwargs)",
              "Refuses subclasses, except the per-type classes `resource_class` creates (the legacy\n"
              "pydantic-style `class Jobs(Resource): org_id: str` would otherwise silently become a\n"
              "resource without fields, contained in any other). Those carry, in their own namespace, a\n"
              "handle on a resource type that has no class yet."));
  def.ml_flags |= METH_CLASS;
  return def;
}

}  // namespace brevink::py
