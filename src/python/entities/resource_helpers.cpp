#include "python/entities/resource_helpers.h"

#include "python/entities/classes.h"
#include "python/capi/method_table.h"

namespace brevink::py {
namespace {

// Only this module makes their instances: no constructor, no methods, and
// identity for equality and hashing.
constexpr unsigned kHelperFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION;

PyType_Slot kTypeHandleSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<ResourceTypeRef>)},
    {Py_tp_members, weakref_member<ResourceTypeRef>},
    {Py_tp_doc, const_cast<char*>("A handle on a core resource type, stored on each per-type Python class.")},
    {0, nullptr},
};

PyType_Spec kTypeHandleSpec = {
    "brevink_auth._brevink_auth_core._ResourceType",
    native_basicsize<ResourceTypeRef>,
    0,
    kHelperFlags,
    kTypeHandleSlots,
};

PyType_Slot kSeedSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<Resource>)},
    {Py_tp_members, weakref_member<Resource>},
    {Py_tp_doc,
     const_cast<char*>("Carries an already validated resource into the per-type class's constructor. Only created\n"
                       "by this module; its presence is what lets materialisation skip validation.")},
    {0, nullptr},
};

PyType_Spec kSeedSpec = {
    "brevink_auth._brevink_auth_core._ResourceSeed",
    native_basicsize<Resource>,
    0,
    kHelperFlags,
    kSeedSlots,
};

}  // namespace

NativeClass resource_type_class_decl{"_ResourceType", &kTypeHandleSpec, false};
NativeClass resource_seed_class_decl{"_ResourceSeed", &kSeedSpec, false};

PyTypeObject* resource_type_class() { return resource_type_class_decl.type; }
PyTypeObject* resource_seed_class() { return resource_seed_class_decl.type; }

Result<Ref> new_resource_type_handle(ResourceTypeRef type) { return wrap(resource_type_class(), std::move(type)); }

Result<Ref> new_resource_seed(Resource value) { return wrap(resource_seed_class(), std::move(value)); }

bool is_resource_type_handle(PyObject* object) { return PyObject_TypeCheck(object, resource_type_class()); }

bool is_resource_seed(PyObject* object) { return PyObject_TypeCheck(object, resource_seed_class()); }

const ResourceTypeRef& handle_resource_type(PyObject* handle) { return payload_of<ResourceTypeRef>(handle); }

const Resource& seed_resource(PyObject* seed) { return payload_of<Resource>(seed); }

}  // namespace brevink::py
