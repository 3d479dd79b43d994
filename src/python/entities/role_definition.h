// The RoleDefinition class: one entry of a roles file, a tree of shared
// engine records of any depth.
#pragma once

#include "engine/definitions.h"
#include "python/capi/host_error.h"
#include "python/entities/native_class.h"

namespace brevink::py {

extern NativeClass role_definition_class_decl;
PyTypeObject* role_definition_class();

// Subclasses count as instances.
bool is_role_definition(PyObject* object);
// The record an instance holds; `object` must pass is_role_definition.
const RoleDefinitionRef& role_definition_record(PyObject* object);
// A new RoleDefinition instance sharing `record`.
Result<Ref> role_definition_to_host(RoleDefinitionRef record);

}  // namespace brevink::py
