// Which roles of a token, or which roles inside one role-definition tree,
// match a set of argument filters.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "engine/base/arg_map.h"
#include "engine/model/definitions.h"
#include "engine/build/engine_caches.h"
#include "engine/model/engine_host.h"
#include "engine/base/result.h"
#include "engine/model/role.h"

namespace brevink {

// Argument name to filter text, in the caller's order.
using Filters = OrderedMap<std::string, std::string>;

// Absent means no restriction; an empty set tests no role at all.
using TargetRoles = std::optional<absl::flat_hash_set<std::string, TextHash, std::equal_to<>>>;

struct FilterRecord {
  ArgMap args;
  RoleDefinitionRef definition;
};

// Depth-first from `definition`: a role is tested when it is a target (or,
// without targets, when it declares a scoped argument); a tested role is
// selected when its scoped, filtered arguments match, and its sub-roles are
// never visited. The selection carries the filter texts it matched. The
// records are those of the walk over every path, but a sub-tree met again with
// the same arguments is walked once and its records copied.
Result<std::vector<FilterRecord>> filter_role_tree(const RoleDefinitionRef& definition, const ArgMap& start,
                                                   const Filters& filters, const TargetRoles& targets,
                                                   const std::vector<std::string>& scope_dims,
                                                   RegexHost& regex);

// Every known role of the claim is walked; equal selections are built once,
// through the role cache, in claim order and then walk order. A sub-tree met
// again with the same arguments is not walked again: it could only repeat
// selections.
Result<std::vector<RoleRef>> filter_token_roles(EngineCaches& caches, RoleLookup& roles, ClaimReader& claim,
                                                const Filters& filters, const TargetRoles& targets,
                                                const std::vector<std::string>& scope_dims, RegexHost& regex);

}  // namespace brevink
