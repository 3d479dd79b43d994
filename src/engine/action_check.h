// The check of a role clause's action names against what its resource
// definition allows (d, r, w and its additional actions).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "engine/action.h"
#include "engine/definitions.h"
#include "engine/result.h"

namespace brevink {

// kBaseActions plus the bit of each additional action.
ActionSet allowed_actions(std::span<const Action> additional_actions);

// Steps `position` past the next name that is not an action or not in
// `allowed`, and returns a copy of it; nothing once the names run out.
std::optional<std::string> first_disallowed_action(std::span<const std::string> names, std::size_t& position,
                                                   ActionSet allowed);

// Fails with ActionsNotAllowed naming every offender, sorted by bytes and
// distinct, and the definition's resource name.
Result<void> check_permission_actions(const ResourceDefinition& definition,
                                      std::span<const std::string> names);

}  // namespace brevink
