#include "yaml/resources_file.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/action.h"
#include "yaml/definition_file.h"

namespace brevink {
namespace {

constexpr std::string_view kAdditionalActions = "additional_actions";

std::string resource_prefix(std::string_view name) { return "resource '" + std::string(name) + "': "; }

Result<void> read_additional_actions(std::string_view name, const YamlNode& value,
                                     std::vector<Action>& actions) {
  const auto* items = std::get_if<YamlSequence>(&value.value);
  if (!items)
    return found_type_error(resource_prefix(name) + "additional_actions must be a list, found ", value);
  for (const YamlNode* item : items->items) {
    const std::string_view* text = node_text(*item);
    const std::optional<Action> action = text ? action_from_name(*text) : std::nullopt;
    if (!action) return value_error_at_node(resource_prefix(name) + "invalid additional action", *item);
    actions.push_back(*action);
  }
  return {};
}

Result<Wildcard> read_rule(std::string_view name, std::string_view arg, const YamlNode& value) {
  const std::string_view* text = node_text(value);
  if (const std::optional<Wildcard> rule = text ? wildcard_from_name(*text) : std::nullopt) return *rule;
  return value_error_at_node(resource_prefix(name) + "argument '" + std::string(arg) +
                                 "' must be one of 'wildcard', 'partial_wildcard' or 'specified'",
                             value);
}

Result<std::shared_ptr<const ResourceDefinition>> read_resource(std::string_view name,
                                                                const YamlNode& value) {
  const auto* arguments = std::get_if<YamlMapping>(&value.value);
  if (!arguments)
    return found_type_error(resource_prefix(name) + "expected a mapping of arguments, found ", value);
  std::vector<FieldRule> args;
  std::vector<Action> actions;
  for (const YamlPair& pair : arguments->pairs) {
    const std::string_view* arg = node_text(*pair.key);
    if (!arg)
      return found_type_error(resource_prefix(name) + "argument names must be strings, found ", *pair.key);
    if (*arg == kAdditionalActions) {
      BRV_TRY(read_additional_actions(name, *pair.value, actions));
      continue;
    }
    BRV_TRY_ASSIGN(Wildcard rule, read_rule(name, *arg, *pair.value));
    args.push_back(FieldRule{std::string(*arg), rule});
  }
  return std::shared_ptr<const ResourceDefinition>(
      new_resource_definition(name, std::move(args), std::move(actions)));
}

}  // namespace

Result<ResourceDefinitionMap> resources_from_document(const YamlNode* root) {
  BRV_TRY_ASSIGN(const YamlMapping* top, require_top_mapping(root, "resources"));
  ResourceDefinitionMap definitions;
  definitions.reserve(top->pairs.size());
  for (const YamlPair& pair : top->pairs) {
    const std::string_view* name = node_text(*pair.key);
    if (!name) return found_type_error("resource names must be strings, found ", *pair.key);
    BRV_TRY_ASSIGN(auto definition, read_resource(*name, *pair.value));
    definitions.insert_or_assign(std::string(*name), std::move(definition));
  }
  return definitions;
}

}  // namespace brevink
