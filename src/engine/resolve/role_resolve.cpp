#include "engine/resolve/role_resolve.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "engine/model/action.h"
#include "engine/model/action_check.h"
#include "engine/model/parse.h"
#include "engine/base/limits.h"
#include "engine/base/saturating.h"

namespace brevink {
namespace {

// One role under way: where its clauses sit in the walk's clause list, a
// cursor to the next, and what the clauses before it have produced.
struct RoleFrame {
  std::string key;
  PendingArgs args;
  std::size_t first_clause = 0;
  std::size_t next = 0;
  std::vector<PendingPermission> permissions;
  std::vector<RoleDefinitionRef> sub_roles;
};

// The frames and the clauses of every frame, innermost last: a role's clauses
// are dropped when its frame is, so one list serves the whole walk.
struct RoleStack {
  std::vector<RoleFrame> frames;
  std::vector<BodyClauseView> clauses;
};

bool under_way(const RoleStack& stack, std::string_view key) {
  return std::any_of(stack.frames.begin(), stack.frames.end(),
                     [key](const RoleFrame& frame) { return frame.key == key; });
}

Result<void> enter_role(RoleSource& source, std::string key, RoleStack& stack) {
  if (stack.frames.size() >= kMaxDepth || under_way(stack, key)) return EngineError::recursion();
  BRV_TRY_ASSIGN(std::optional<RoleEntry> entry, source.enter_role(key));
  if (!entry) return EngineError::key("Role " + key + " not found in role definitions");
  const std::size_t first = stack.clauses.size();
  if (const std::size_t needed = first + entry->body.size(); needed > stack.clauses.capacity()) {
    stack.clauses.reserve(std::max(needed, 2 * stack.clauses.capacity()));
  }
  // On the stack before its body is read, so that a grammar error names it.
  stack.frames.push_back(RoleFrame{std::move(key), std::move(entry->args), first, first, {}, {}});
  BRV_TRY(read_role_body(entry->body, stack.clauses));
  RoleFrame& frame = stack.frames.back();
  const auto permissions =
      std::count_if(stack.clauses.begin() + first, stack.clauses.end(),
                    [](const BodyClauseView& c) { return std::holds_alternative<BodyPermissionView>(c); });
  frame.permissions.reserve(permissions);
  frame.sub_roles.reserve(stack.clauses.size() - first - permissions);
  return {};
}

Result<PendingPermission> permission_entry(const BodyPermissionView& clause, ResourceLookup& resources,
                                           RoleRecords& records) {
  BRV_TRY_ASSIGN(std::shared_ptr<const ResourceDefinition> resource,
                 resources.lookup_resource_definition(clause.resource_name));
  if (!resource) return EngineError::key(std::string(clause.resource_name));
  BRV_TRY_ASSIGN(ActionSet actions, checked_action_set(*resource, clause.actions_text));
  return PendingPermission{records.block_args(clause), std::move(resource), actions};
}

// Attaches a finished sub-role, or enters it so that the walk goes on there.
// `clause` is taken by value: entering a role may move the clause list.
Result<void> take_sub_role(RoleSource& source, BodySubRoleView clause, RoleStack& stack, RoleMemo& memo) {
  BRV_TRY_ASSIGN(std::optional<std::string_view> found, source.find_sub_role_key(role_name_of(clause.name)));
  if (!found)
    return EngineError::key("Sub-role " + std::string(clause.name) + " not found in role definitions");
  const auto memoised = memo.find(*found);
  if (memoised == memo.end()) return enter_role(source, std::string(*found), stack);
  if (sat_add(stack.frames.size(), memoised->second->depth) > kMaxDepth) return EngineError::recursion();
  stack.frames.back().sub_roles.push_back(memoised->second);
  return {};
}

Result<RoleDefinitionRef> finish_role(RoleSource& source, RoleFrame& frame, RoleMemo& memo,
                                      RoleRecords& records) {
  BRV_TRY_ASSIGN(std::vector<std::string> args, source.declared_args(std::move(frame.args)));
  RoleDefinitionRef definition = records.role_definition(role_name_of(frame.key), frame.permissions,
                                                         records.names(std::move(args)), frame.sub_roles);
  memo.insert_or_assign(std::move(frame.key), definition);
  return definition;
}

// The walk itself, over a stack its caller keeps, so that a failure can be
// placed.
Result<RoleDefinitionRef> walk(RoleSource& source, std::string_view root_key, ResourceLookup& resources,
                               RoleMemo& memo, RoleRecords& records, RoleStack& stack) {
  BRV_TRY(enter_role(source, std::string(root_key), stack));
  while (true) {
    RoleFrame& frame = stack.frames.back();
    if (frame.next == stack.clauses.size()) {
      BRV_TRY_ASSIGN(RoleDefinitionRef definition, finish_role(source, frame, memo, records));
      stack.clauses.resize(frame.first_clause);
      stack.frames.pop_back();
      if (stack.frames.empty()) return definition;
      stack.frames.back().sub_roles.push_back(std::move(definition));
      continue;
    }
    const BodyClauseView& clause = stack.clauses[frame.next++];
    if (const auto* permission = std::get_if<BodyPermissionView>(&clause)) {
      BRV_TRY_ASSIGN(PendingPermission entry, permission_entry(*permission, resources, records));
      frame.permissions.push_back(std::move(entry));
    } else {
      BRV_TRY(take_sub_role(source, std::get<BodySubRoleView>(clause), stack, memo));
    }
  }
}

}  // namespace

Result<RoleDefinitionRef> resolve_role_definition(RoleSource& source, std::string_view root_key,
                                                  ResourceLookup& resources, RoleMemo& memo,
                                                  RoleRecords& records, std::string* failing_key) {
  if (const auto memoised = memo.find(root_key); memoised != memo.end()) return memoised->second;
  RoleStack stack;
  Result<RoleDefinitionRef> resolved = walk(source, root_key, resources, memo, records, stack);
  if (!resolved && failing_key) {
    *failing_key = stack.frames.empty() ? std::string(root_key) : stack.frames.back().key;
  }
  return resolved;
}

}  // namespace brevink
