// The PermissionDefinition class: a permission template on one resource
// definition, over a shared engine record.
#pragma once

#include <memory>

#include "engine/model/definitions.h"
#include "python/entities/native_class.h"

namespace brevink::py {

using PermissionDefinitionRef = std::shared_ptr<const PermissionDefinition>;

extern NativeClassOf<PermissionDefinitionRef> permission_definition_native;

// {"resource_definition": the resource definition's dump}.
Result<Ref> permission_definition_dump_dict(const PermissionDefinition& record);

}  // namespace brevink::py
