// The RoleDefinition class: one entry of a roles file, a tree of shared
// engine records of any depth.
#pragma once

#include "engine/model/definitions.h"
#include "python/entities/native_class.h"

namespace brevink::py {

extern NativeClassOf<RoleDefinitionRef> role_definition_native;

}  // namespace brevink::py
