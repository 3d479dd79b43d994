// The two hidden helper classes of the resource classes: `_ResourceType`, the
// handle on a resource type that each run-time class keeps in its namespace,
// and `_ResourceSeed`, which carries an already valid resource value into a
// run-time class's constructor so that it is not validated again.
#pragma once

#include "engine/model/resource_type.h"
#include "python/entities/native_class.h"

namespace brevink::py {

extern NativeClassOf<ResourceTypeRef> resource_type_native;
extern NativeClassOf<Resource> resource_seed_native;

}  // namespace brevink::py
