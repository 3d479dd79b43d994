// The two hidden helper classes of the resource classes: `_ResourceType`, the
// handle on a resource type that each run-time class keeps in its namespace,
// and `_ResourceSeed`, which carries an already valid resource value into a
// run-time class's constructor so that it is not validated again.
#pragma once

#include "engine/resource_type.h"
#include "python/capi/host_error.h"

namespace brevink::py {

PyTypeObject* resource_type_class();
PyTypeObject* resource_seed_class();

Result<Ref> new_resource_type_handle(ResourceTypeRef type);
Result<Ref> new_resource_seed(Resource value);

// Subclasses count as instances.
bool is_resource_type_handle(PyObject* object);
bool is_resource_seed(PyObject* object);

// The payloads; the object must be of the class.
const ResourceTypeRef& handle_resource_type(PyObject* handle);
const Resource& seed_resource(PyObject* seed);

}  // namespace brevink::py
