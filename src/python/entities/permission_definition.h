// The PermissionDefinition class: a permission template on one resource
// definition, over a shared engine record.
#pragma once

#include <memory>

#include "engine/definitions.h"
#include "python/capi/host_error.h"
#include "python/entities/native_class.h"

namespace brevink::py {

using PermissionDefinitionRef = std::shared_ptr<const PermissionDefinition>;

extern NativeClass permission_definition_class_decl;
PyTypeObject* permission_definition_class();

// Subclasses count as instances.
bool is_permission_definition(PyObject* object);
// The record an instance holds; `object` must pass is_permission_definition.
const PermissionDefinitionRef& permission_definition_record(PyObject* object);
// A new PermissionDefinition instance sharing `record`.
Result<Ref> permission_definition_to_host(PermissionDefinitionRef record);

// {"resource_definition": the resource definition's dump}.
Result<Ref> permission_definition_dump_dict(const PermissionDefinition& record);

}  // namespace brevink::py
