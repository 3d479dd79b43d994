#include "engine/role_resolve.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "engine/action.h"
#include "engine/action_check.h"
#include "engine/parse.h"
#include "engine/role_build.h"
#include "engine/saturating.h"

namespace brevink {
namespace {

// One role under way: its body's clauses, a cursor to the next, and what the
// clauses before it have produced.
struct RoleFrame {
  std::string key;
  PendingArgs args;
  std::vector<BodyClause> clauses;
  std::size_t next = 0;
  std::vector<PermissionEntry> entries;
  std::vector<RoleDefinitionRef> sub_roles;
};

using RoleStack = std::vector<RoleFrame>;

bool under_way(const RoleStack& stack, std::string_view key) {
  return std::any_of(stack.begin(), stack.end(), [key](const RoleFrame& frame) { return frame.key == key; });
}

Result<void> enter_role(RoleSource& source, std::string key, RoleStack& stack) {
  if (stack.size() >= kMaxDepth || under_way(stack, key)) return EngineError::recursion();
  BRV_TRY_ASSIGN(std::optional<RoleEntry> entry, source.enter_role(key));
  if (!entry) return EngineError::key("Role " + key + " not found in role definitions");
  BRV_TRY_ASSIGN(std::vector<BodyClause> clauses, parse_role_body(entry->body));
  RoleFrame frame{std::move(key), std::move(entry->args), std::move(clauses), 0, {}, {}};
  const auto permissions = std::count_if(frame.clauses.begin(), frame.clauses.end(), [](const BodyClause& c) {
    return std::holds_alternative<BodyPermission>(c);
  });
  frame.entries.reserve(permissions);
  frame.sub_roles.reserve(frame.clauses.size() - permissions);
  stack.push_back(std::move(frame));
  return {};
}

ActionSet action_set_of(const std::vector<std::string>& names) {
  ActionSet actions = 0;
  for (const std::string& name : names) {
    if (const std::optional<Action> action = action_from_name(name)) actions |= action_bit(*action);
  }
  return actions;
}

Result<PermissionEntry> permission_entry(BodyPermission& clause, ResourceLookup& resources) {
  BRV_TRY_ASSIGN(std::shared_ptr<const ResourceDefinition> resource,
                 resources.lookup_resource_definition(clause.resource_name));
  if (!resource) return EngineError::key(clause.resource_name);
  BRV_TRY(check_permission_actions(*resource, clause.actions));
  auto definition = std::make_shared<const PermissionDefinition>(PermissionDefinition{std::move(resource)});
  return PermissionEntry{std::move(clause.args), std::move(definition), action_set_of(clause.actions)};
}

// Attaches a finished sub-role, or enters it so that the walk goes on there.
Result<void> take_sub_role(RoleSource& source, const BodySubRole& clause, RoleStack& stack, RoleMemo& memo) {
  BRV_TRY_ASSIGN(std::optional<std::string_view> found, source.find_sub_role_key(role_name_of(clause.name)));
  if (!found) return EngineError::key("Sub-role " + clause.name + " not found in role definitions");
  const auto memoised = memo.find(*found);
  if (memoised == memo.end()) return enter_role(source, std::string(*found), stack);
  if (sat_add(stack.size(), memoised->second->depth) > kMaxDepth) return EngineError::recursion();
  stack.back().sub_roles.push_back(memoised->second);
  return {};
}

Result<RoleDefinitionRef> finish_role(RoleSource& source, RoleFrame& frame, RoleMemo& memo) {
  BRV_TRY_ASSIGN(std::vector<std::string> args, source.declared_args(std::move(frame.args)));
  RoleDefinitionRef definition = new_role_definition(role_name_of(frame.key), std::move(frame.entries),
                                                     std::move(args), std::move(frame.sub_roles));
  memo.insert_or_assign(std::move(frame.key), definition);
  return definition;
}

}  // namespace

Result<RoleDefinitionRef> resolve_role_definition(RoleSource& source, std::string_view root_key,
                                                  ResourceLookup& resources, RoleMemo& memo) {
  if (const auto memoised = memo.find(root_key); memoised != memo.end()) return memoised->second;
  RoleStack stack;
  BRV_TRY(enter_role(source, std::string(root_key), stack));
  while (true) {
    RoleFrame& frame = stack.back();
    if (frame.next == frame.clauses.size()) {
      BRV_TRY_ASSIGN(RoleDefinitionRef definition, finish_role(source, frame, memo));
      stack.pop_back();
      if (stack.empty()) return definition;
      stack.back().sub_roles.push_back(std::move(definition));
      continue;
    }
    BodyClause& clause = frame.clauses[frame.next++];
    if (auto* permission = std::get_if<BodyPermission>(&clause)) {
      BRV_TRY_ASSIGN(PermissionEntry entry, permission_entry(*permission, resources));
      frame.entries.push_back(std::move(entry));
    } else {
      BRV_TRY(take_sub_role(source, std::get<BodySubRole>(clause), stack, memo));
    }
  }
}

}  // namespace brevink
