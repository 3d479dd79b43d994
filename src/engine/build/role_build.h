// Binding a role definition's arguments: the tree of built roles, each holding
// its own and its sub-roles' permissions merged per resource, and the
// approximate bytes the new records retain.
#pragma once

#include <cstdint>

#include "engine/base/arg_map.h"
#include "engine/model/definitions.h"
#include "engine/base/limits.h"
#include "engine/base/result.h"
#include "engine/model/role.h"

namespace brevink {

struct BuiltRole {
  RoleRef role;
  // Approximate retained bytes of the levels built by this call; a sub-role
  // reused within the call counts once.
  std::uint64_t cost = 0;
};

// Iterative, over stacks the calling thread keeps between builds
// (build_scratch.h), so that only the built records allocate; a sub-role
// definition that recurs with the same keywords is built once and shared.
// Calls nothing in the host and takes no lock.
Result<BuiltRole> build_role_tree(const RoleDefinitionRef& definition, ArgMap keywords);

}  // namespace brevink
