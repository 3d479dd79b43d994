// The Resource class and its run-time subclasses, one per resource type: what
// other classes and the error translation need of them.
#pragma once

#include <cstdint>

#include "engine/model/resource_type.h"
#include "python/convert/convert.h"
#include "python/entities/protocol.h"

namespace brevink::py {

// The class Resource itself; its instances include those of the run-time
// classes.
extern NativeClassOf<Resource> resource_native;

// The class of a type, made on first need (borrowed: the type's cell keeps
// it); Resource itself for the bare type.
Result<PyObject*> resource_class(const ResourceTypeRef& type);

// The type an instance of `cls` holds; any class without a valid handle is
// refused as a subclass of Resource.
Result<ResourceTypeRef> resource_type_of_class(PyTypeObject* cls);
EngineError subclass_refused_error(PyObject* cls);

// The host object of a value: a bare Resource made directly, otherwise an
// instance of its type's class made from a seed, without validation.
Result<Ref> resource_to_host(const Resource& resource);

// (field, value) in the type's field order, and the same as a new dict.
Result<FieldItems> resource_field_items(const Resource& resource);
Result<Ref> resource_field_dict(const Resource& resource);

// The keyword fast path of the constructor: exact look-ups of the type's
// fields, str values that their rules accept; anything else is not
// representable (an unencodable str is an error).
Conversion<Resource> resource_from_kwargs(const ResourceTypeRef& type, PyObject* kwargs);

// The same over a dict of values, where a field that is absent takes
// `absent` when it is given and makes the values not representable otherwise.
Conversion<Resource> resource_from_values(const ResourceTypeRef& type, PyObject* values,
                                          const std::optional<SharedText>& absent);

// Resource.__init_subclass__, which only lets the run-time classes through.
PyMethodDef init_subclass_def();

// The count of resource classes made (the legacy `resources_built` probe),
// and one more for a class that make_resource failed to make, as the legacy
// counter counted those too.
std::uint64_t resource_classes_made();
void count_resource_class();

}  // namespace brevink::py
