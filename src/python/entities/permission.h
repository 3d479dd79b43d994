// The Permission class: a set of actions on one resource, filed under a
// resource name. What other classes and functions need of it.
#pragma once

#include "engine/model/role.h"
#include "python/convert/convert.h"
#include "python/entities/protocol.h"

namespace brevink::py {

extern NativeClassOf<Permission> permission_native;

// The keyword fast path of the constructor.
Conversion<Permission> permission_from_kwargs(PyObject* kwargs);

// ("actions", set of Action members), ("resource", resource instance),
// ("resource_name", str).
Result<FieldItems> permission_field_items(const Permission& permission);

// The package's expression `x.actions.issubset(p.actions) and
// x.resource_name == p.resource_name and x.resource in p.resource`, for an x
// that is not a Permission.
Result<bool> permission_contains_host(const Permission& permission, PyObject* x);

// dict() without arguments: the dump pydantic gave the legacy model (under
// pydantic 2, the resource as an empty dict).
Result<Ref> permission_dump_dict(const Permission& permission);

}  // namespace brevink::py
