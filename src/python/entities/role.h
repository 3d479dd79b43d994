// The Role class: a built role over a shared engine record, as token checks,
// role filters and RoleDefinition.build() hand it out.
#pragma once

#include "engine/role.h"
#include "python/capi/host_error.h"
#include "python/entities/native_class.h"

namespace brevink::py {

extern NativeClass role_class_decl;
PyTypeObject* role_class();

// Subclasses count as instances.
bool is_role(PyObject* object);
// The record an instance holds; `object` must pass is_role.
const RoleRef& role_record(PyObject* object);
// A new Role instance (exactly the class) sharing `role`.
Result<Ref> role_to_host(RoleRef role);

}  // namespace brevink::py
