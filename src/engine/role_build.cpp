#include "engine/role_build.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "engine/saturating.h"
#include "engine/text_hash.h"

namespace brevink {
namespace {

// Two resources are one entry when they share the type record and their values.
struct ResourceIdentityHash {
  std::size_t operator()(const Resource& resource) const { return resource.hash; }
};
struct ResourceIdentityEq {
  bool operator()(const Resource& a, const Resource& b) const {
    return a.type == b.type && resource_values_equal(a, b);
  }
};
using ResourceMap = tsl::ordered_map<Resource, ActionSet, ResourceIdentityHash, ResourceIdentityEq,
                                     std::allocator<std::pair<Resource, ActionSet>>,
                                     std::vector<std::pair<Resource, ActionSet>>>;

struct LevelFrame {
  ArgMap keywords;
  ResourceMap resources;
  // One slot reserved per sub-role definition; the length is the index of the
  // next sub-role definition to handle.
  std::vector<RoleRef> sub_roles;
  RoleDefinitionRef definition;
};

// Views a definition and a keyword map that outlive the memo entry: the
// stored map is the built role's own args.
struct MemoKey {
  const RoleDefinition* definition;
  const ArgMap* keywords;

  template <class H>
  friend H AbslHashValue(H h, const MemoKey& key) {
    h = H::combine(std::move(h), key.definition, key.keywords->size());
    for (const auto& [name, value] : *key.keywords) {
      h = H::combine(std::move(h), hashable(name), hashable(*value));
    }
    return h;
  }

  friend bool operator==(const MemoKey& a, const MemoKey& b) {
    if (a.definition != b.definition || a.keywords->size() != b.keywords->size()) return false;
    return std::equal(
        a.keywords->begin(), a.keywords->end(), b.keywords->begin(),
        [](const auto& x, const auto& y) { return x.first == y.first && *x.second == *y.second; });
  }
};
struct MemoHash {
  std::size_t operator()(const MemoKey& key) const { return keyed_hash(key); }
};
using Memo = absl::flat_hash_map<MemoKey, RoleRef, MemoHash>;

// Keyword maps hold a handful of arguments: comparing the names in order
// costs less than hashing the probe, which a build does several times per
// permission entry.
constexpr std::size_t kScannedArgs = 8;

const SharedText* value_in(const ArgMap& map, std::string_view name) {
  if (map.size() <= kScannedArgs) {
    for (const auto& [key, value] : map) {
      if (key == name) return &value;
    }
    return nullptr;
  }
  const auto found = map.find(name);
  return found == map.end() ? nullptr : &found->second;
}

bool holds(const ArgMap& map, std::string_view name) { return value_in(map, name) != nullptr; }

bool declares(const RoleDefinition& definition, std::string_view name) {
  const auto& args = *definition.args;
  return std::find(args.begin(), args.end(), name) != args.end();
}

// The keyword pairs reported with a refused value: the level's keywords with
// the entry's fixed args laid over them, then "*" for each argument of the
// resource still missing.
EngineError refused_value(const ArgMap& keywords, const PermissionEntry& entry) {
  const ResourceDefinition& resource = *entry.definition->resource_definition;
  OrderedMap<std::string, std::string> merged;
  for (const auto& [name, value] : keywords) merged.insert_or_assign(name, *value);
  for (const auto& [name, value] : entry.args) merged.insert_or_assign(name, *value);
  for (const FieldRule& arg : resource.args) {
    if (merged.count(arg.name) == 0) merged.insert_or_assign(arg.name, std::string("*"));
  }
  TextPairs pairs(merged.begin(), merged.end());
  return EngineError::invalid_resource_value(resource.resource_type, std::move(pairs));
}

Result<void> check_level_keywords(const RoleDefinition& definition, const ArgMap& keywords) {
  if (holds(keywords, "self")) return EngineError::type(TypeMessage::RoleBuildSelf);
  for (const std::string& name : *definition.args) {
    if (!holds(keywords, name)) return EngineError::assertion();
  }
  return {};
}

Result<Resource> entry_resource(const PermissionEntry& entry, const ArgMap& keywords) {
  if (holds(keywords, "actions") || holds(entry.args, "actions")) {
    return EngineError::type(TypeMessage::PermissionBuildActions);
  }
  if (holds(entry.args, "self")) return EngineError::type(TypeMessage::PermissionBuildSelf);
  const ResourceTypeRef& type = entry.definition->resource_definition->resource_type;
  std::vector<SharedText> values;
  values.reserve(type->fields.size());
  for (const FieldRule& field : type->fields) {
    const SharedText* value = value_in(entry.args, field.name);
    if (!value) value = value_in(keywords, field.name);
    if (!value) value = &wildcard_value();
    if (!wildcard_accepts(field.rule, **value)) return refused_value(keywords, entry);
    values.push_back(*value);
  }
  return new_resource(type, std::move(values));
}

Result<LevelFrame> build_level_permissions(const RoleDefinitionRef& definition, ArgMap keywords,
                                           std::uint64_t& cost) {
  BRV_TRY(check_level_keywords(*definition, keywords));
  LevelFrame frame;
  frame.resources.reserve(definition->permission_definitions.size());
  for (const PermissionEntry& entry : definition->permission_definitions) {
    BRV_TRY_ASSIGN(Resource resource, entry_resource(entry, keywords));
    const std::uint64_t resource_cost =
        sat_add(kResourceCost, sat_mul(kResourceValueCost, resource.values->size()));
    auto [slot, added] = frame.resources.try_emplace(std::move(resource), entry.actions);
    if (added) {
      cost = sat_add(cost, resource_cost);
    } else {
      slot.value() |= entry.actions;
    }
  }
  frame.keywords = std::move(keywords);
  frame.sub_roles.reserve(definition->sub_role_definitions.size());
  frame.definition = definition;
  return frame;
}

void merge_sub_role(LevelFrame& frame, RoleRef sub_role) {
  // One growth for the whole sub-role rather than a rehash every few entries.
  frame.resources.reserve(frame.resources.size() + sub_role->permissions.size());
  for (const Permission& permission : sub_role->permissions) {
    auto [slot, added] = frame.resources.try_emplace(permission.resource, permission.actions);
    if (!added) slot.value() |= permission.actions;
  }
  frame.sub_roles.push_back(std::move(sub_role));
}

// The keywords a sub-role is built with: every keyword of its parent, plus
// "*" for each argument it declares that the parent's definition does not.
Result<ArgMap> sub_role_keywords(const LevelFrame& parent, const RoleDefinition& sub_role) {
  ArgMap keywords = parent.keywords;
  for (const std::string& name : *sub_role.args) {
    if (declares(*parent.definition, name)) continue;
    if (holds(parent.keywords, name)) {
      return EngineError::type(TypeMessage::RoleBuildKeyword, name);
    }
    keywords.insert_or_assign(name, wildcard_value());
  }
  return keywords;
}

std::uint64_t level_cost(const Role& role) {
  const std::uint64_t n = role.permissions.size();
  const std::uint64_t reserved = n == 0 ? 0 : std::max(kRoleMinPermissionSlots, n);
  std::uint64_t cost = kRoleLevelCost;
  for (const auto& [name, value] : role.args) cost = sat_add(cost, sat_add(kRoleArgCost, name.size()));
  cost = sat_add(cost, sat_mul(kRolePermissionSlotCost, reserved));
  cost = sat_add(cost, sat_mul(kRoleIndexPositionCost, n));
  cost = sat_add(cost, sat_mul(kRoleSubRoleCost, role.sub_roles.size()));
  return sat_add(cost, sat_mul(kRoleIndexNameCost, role.index.size()));
}

// Own resources first, then those first met in the sub-roles.
RoleRef finish_level(LevelFrame frame, std::uint64_t& cost) {
  std::vector<Permission> permissions;
  permissions.reserve(frame.resources.size());
  for (const auto& [resource, actions] : frame.resources) {
    permissions.push_back(Permission{resource, resource.type->name, actions});
  }
  const RoleDefinition& definition = *frame.definition;
  std::shared_ptr<Role> role = make_role(definition.name, std::move(frame.keywords), definition.args,
                                         std::move(permissions), std::move(frame.sub_roles));
  role->merged = true;
  cost = sat_add(cost, level_cost(*role));
  return role;
}

// The key views the role's own args. No equal key can be present: the level
// was pushed after a memo miss for it, and everything remembered since belongs
// to its descendants, among which its own definition cannot occur.
void remember(Memo& memo, const RoleDefinition* definition, const RoleRef& role) {
  memo.emplace(MemoKey{definition, &role->args}, role);
}

}  // namespace

Result<BuiltRole> build_role_tree(const RoleDefinitionRef& definition, ArgMap keywords) {
  Memo memo;
  std::uint64_t cost = 0;
  std::vector<LevelFrame> stack;
  // The tree's height bounds the stack: one growth, never a move of its frames.
  stack.reserve(std::min<std::uint64_t>(definition->depth, kMaxDepth));
  BRV_TRY_ASSIGN(LevelFrame root, build_level_permissions(definition, std::move(keywords), cost));
  stack.push_back(std::move(root));
  while (true) {
    LevelFrame& frame = stack.back();
    const auto& sub_definitions = frame.definition->sub_role_definitions;
    if (frame.sub_roles.size() == sub_definitions.size()) {
      const RoleDefinition* finished = frame.definition.get();
      RoleRef role = finish_level(std::move(frame), cost);
      stack.pop_back();
      if (stack.empty()) return BuiltRole{std::move(role), cost};
      remember(memo, finished, role);
      merge_sub_role(stack.back(), std::move(role));
      continue;
    }
    const RoleDefinitionRef& sub_definition = sub_definitions[frame.sub_roles.size()];
    BRV_TRY_ASSIGN(ArgMap sub_keywords, sub_role_keywords(frame, *sub_definition));
    const auto memoised = memo.find(MemoKey{sub_definition.get(), &sub_keywords});
    if (memoised != memo.end()) {
      if (sat_add(stack.size(), sub_definition->depth) > kMaxDepth) return EngineError::recursion();
      merge_sub_role(frame, memoised->second);
      continue;
    }
    if (stack.size() >= kMaxDepth) return EngineError::recursion();
    BRV_TRY_ASSIGN(LevelFrame next, build_level_permissions(sub_definition, std::move(sub_keywords), cost));
    stack.push_back(std::move(next));
  }
}

}  // namespace brevink
