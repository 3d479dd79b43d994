// Comparisons and merges over whole role and role-definition trees. Each walk
// keeps its own stack, so a tree of any depth costs heap, not native stack, and
// the depth refusals come from the walk's own level count.
#pragma once

#include <vector>

#include "engine/model/definitions.h"
#include "engine/base/result.h"
#include "engine/model/role.h"

namespace brevink {

// Stops at the first difference and never looks inside a pair of identical
// records. A pair of distinct records deeper than kMaxDepth levels is a
// Recursion error.
Result<bool> roles_equal(const Role& a, const Role& b);
Result<bool> role_definitions_equal(const RoleDefinition& a, const RoleDefinition& b);

// Every permission of the tree, actions OR-ed per filed resource in order of
// first sight. An engine-built role already holds its sub-roles' permissions,
// so the walk goes below a role only when its list is not merged; a role with
// sub-roles is expanded once however many parents share it. Refuses a role
// deeper than kMaxDepth.
Result<std::vector<Permission>> all_permissions(const Role& role);

}  // namespace brevink
