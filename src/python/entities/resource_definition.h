// The ResourceDefinition class: one entry of a resources file over a shared
// engine record. Other code turns host definitions into records (and back)
// through the functions below.
#pragma once

#include <memory>
#include <vector>

#include "engine/model/definitions.h"
#include "python/entities/native_class.h"

namespace brevink::py {

using ResourceDefinitionRef = std::shared_ptr<const ResourceDefinition>;

extern NativeClassOf<ResourceDefinitionRef> resource_definition_native;

// {argument name: Wildcard member} in declaration order.
Result<Ref> wildcard_args_dict(const std::vector<FieldRule>& args);
// [Action member] in stored order.
Result<Ref> action_members_list(const std::vector<Action>& codes);
// {"resource_name", "args", "additional_actions"}, the last always present.
Result<Ref> resource_definition_dump_dict(const ResourceDefinition& record);

}  // namespace brevink::py
