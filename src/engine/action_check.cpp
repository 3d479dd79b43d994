#include "engine/action_check.h"

#include <algorithm>
#include <vector>

namespace brevink {
namespace {

bool allowed_name(const std::string& name, ActionSet allowed) {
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

}  // namespace brevink
