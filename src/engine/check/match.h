// The three questions of a token check: does a role's argument value admit a
// requested value, does a granting resource cover a requested one, and does a
// built role grant a requested permission. The granting side always comes first.
#pragma once

#include <string>
#include <string_view>

#include "engine/model/engine_host.h"
#include "engine/model/resource_type.h"
#include "engine/base/result.h"
#include "engine/model/role.h"
#include "engine/model/role_value.h"

namespace brevink {

// Whether the host expression fullmatch(role_value.replace("*", ".*"), value)
// holds. Decided natively unless `role_value` holds a regular-expression
// character; only then is `regex` called.
Result<bool> match_arg_value(std::string_view role_value, std::string_view value, RegexHost& regex);

// role_value.replace("*", ".*"): the pattern the host expression matches with.
std::string host_pattern(std::string_view role_value);

// The same for a role value classified beforehand.
Result<bool> match_role_value(const RoleValue& role_value, std::string_view value, RegexHost& regex);

Result<bool> resource_contains(const Resource& granting, const Resource& requested, RegexHost& regex);

// Only the role's own permissions list is consulted; a built role already
// holds its sub-roles' permissions there.
Result<bool> role_grants(const Role& role, const Permission& requested, RegexHost& regex);

}  // namespace brevink
