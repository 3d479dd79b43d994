#include "engine/model/action_check.h"

#include <algorithm>
#include <vector>

#include "engine/model/parse.h"

namespace brevink {
namespace {

bool allowed_name(std::string_view name, ActionSet allowed) {
  const std::optional<Action> action = action_from_name(name);
  return action && (allowed & action_bit(*action));
}

}  // namespace

ActionSet allowed_actions(std::span<const Action> additional_actions) {
  ActionSet allowed = kBaseActions;
  for (Action action : additional_actions) allowed |= action_bit(action);
  return allowed;
}

std::optional<std::string> first_disallowed_action(std::span<const std::string> names, std::size_t& position,
                                                   ActionSet allowed) {
  while (position < names.size()) {
    const std::string& name = names[position++];
    if (!allowed_name(name, allowed)) return name;
  }
  return std::nullopt;
}

Result<void> check_permission_actions(const ResourceDefinition& definition,
                                      std::span<const std::string> names) {
  const ActionSet allowed = allowed_actions(definition.additional_actions);
  std::size_t position = 0;
  std::vector<std::string> offenders;
  while (std::optional<std::string> offender = first_disallowed_action(names, position, allowed)) {
    offenders.push_back(std::move(*offender));
  }
  if (offenders.empty()) return {};
  // std::string orders by unsigned bytes, the shorter text first on a common prefix.
  std::sort(offenders.begin(), offenders.end());
  offenders.erase(std::unique(offenders.begin(), offenders.end()), offenders.end());
  return EngineError::actions_not_allowed(std::move(offenders), *definition.resource_name);
}

Result<ActionSet> checked_action_set(const ResourceDefinition& definition, std::string_view actions_text) {
  const ActionSet allowed = allowed_actions(definition.additional_actions);
  ActionSet actions = 0;
  Pieces names(actions_text, '+');
  for (std::string_view name; names.next(name);) {
    const std::optional<Action> action = action_from_name(name);
    if (action && (allowed & action_bit(*action))) {
      actions |= action_bit(*action);
      continue;
    }
    // The full check fails: it meets this same name among the distinct ones.
    return check_permission_actions(definition, distinct_pieces(actions_text, '+')).error();
  }
  return actions;
}

}  // namespace brevink
