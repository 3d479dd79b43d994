// The check of a role clause's action names against what its resource
// definition allows (d, r, w and its additional actions).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/model/action.h"
#include "engine/model/definitions.h"
#include "engine/base/result.h"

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

// The bits of the "+"-separated names of `actions_text` when every one is
// allowed; otherwise the error check_permission_actions gives for its
// distinct names. Nothing is copied on the way to a success.
Result<ActionSet> checked_action_set(const ResourceDefinition& definition, std::string_view actions_text);

}  // namespace brevink
