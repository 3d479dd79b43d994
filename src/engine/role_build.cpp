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

constexpr std::string_view kActionsClash =
    "brevink_auth.entities.permission.PermissionDefinition.build() got multiple values for keyword "
    "argument 'actions'";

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

EngineError self_clash(const char* function) {
  return EngineError::type(std::string(function) + "() got multiple values for argument 'self'");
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
  if (holds(keywords, "self")) return self_clash("RoleDefinition.build");
  for (const std::string& name : *definition.args) {
    if (!holds(keywords, name)) return EngineError::assertion();
  }
  return {};
}

Result<Resource> entry_resource(const PermissionEntry& entry, const ArgMap& keywords) {
  if (holds(keywords, "actions") || holds(entry.args, "actions")) {
    return EngineError::type(std::string(kActionsClash));
  }
  if (holds(entry.args, "self")) return self_clash("PermissionDefinition.build");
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

// Fills a cleared frame with the level's own resources.
Result<void> build_level_permissions(LevelFrame& frame, const RoleDefinitionRef& definition, ArgMap keywords,
                                     std::uint64_t& cost) {
  BRV_TRY(check_level_keywords(*definition, keywords));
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
  return {};
}

void clear_frame(LevelFrame& frame) {
  frame.resources.clear();
  frame.keywords = ArgMap();
  frame.sub_roles = std::vector<RoleRef>();
  frame.definition.reset();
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
      return EngineError::type(
          "brevink_auth.entities.role.RoleDefinition.build() got multiple values for keyword argument '" +
          name + "'");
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

// Own resources first, then those first met in the sub-roles. The frame is
// left cleared, its maps' storage kept for the next level.
RoleRef finish_level(LevelFrame& frame, std::uint64_t& cost) {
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
  clear_frame(frame);
  return role;
}

// The key views the role's own args. No equal key can be present: the level
// was pushed after a memo miss for it, and everything remembered since belongs
// to its descendants, among which its own definition cannot occur.
void remember(Memo& memo, const RoleDefinition* definition, const RoleRef& role) {
  memo.emplace(MemoKey{definition, &role->args}, role);
}

// What a build reuses from the previous build on the same thread: the level
// frames (each keeping its resource map's storage) and the memo. A build
// calls nothing in the host, so builds on one thread never nest.
struct BuildScratch {
  std::vector<LevelFrame> frames;
  Memo memo;
};

// Clears what a build left in the scratch, however the build ends.
class ScratchLease {
 public:
  explicit ScratchLease(BuildScratch& scratch) : scratch_(scratch) {}
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  ~ScratchLease() {
    for (std::size_t i = 0; i < used; ++i) clear_frame(scratch_.frames[i]);
    scratch_.memo.clear();
  }

  // Frames [0, used) may hold a level.
  std::size_t used = 0;

 private:
  BuildScratch& scratch_;
};

}  // namespace

Result<BuiltRole> build_role_tree(const RoleDefinitionRef& definition, ArgMap keywords) {
  thread_local BuildScratch scratch;
  ScratchLease lease(scratch);
  Memo& memo = scratch.memo;
  std::vector<LevelFrame>& frames = scratch.frames;
  // The tree's height bounds the stack: frames are made before any is used,
  // so none moves while the build holds it.
  const std::size_t height = std::min<std::uint64_t>(definition->depth, kMaxDepth);
  if (frames.size() < height) frames.resize(height);
  std::uint64_t cost = 0;
  std::size_t size = 0;
  lease.used = 1;
  BRV_TRY(build_level_permissions(frames[0], definition, std::move(keywords), cost));
  size = 1;
  while (true) {
    LevelFrame& frame = frames[size - 1];
    const auto& sub_definitions = frame.definition->sub_role_definitions;
    if (frame.sub_roles.size() == sub_definitions.size()) {
      const RoleDefinition* finished = frame.definition.get();
      RoleRef role = finish_level(frame, cost);
      if (--size == 0) return BuiltRole{std::move(role), cost};
      remember(memo, finished, role);
      merge_sub_role(frames[size - 1], std::move(role));
      continue;
    }
    const RoleDefinitionRef& sub_definition = sub_definitions[frame.sub_roles.size()];
    BRV_TRY_ASSIGN(ArgMap sub_keywords, sub_role_keywords(frame, *sub_definition));
    const auto memoised = memo.find(MemoKey{sub_definition.get(), &sub_keywords});
    if (memoised != memo.end()) {
      if (sat_add(size, sub_definition->depth) > kMaxDepth) return EngineError::recursion();
      merge_sub_role(frame, memoised->second);
      continue;
    }
    if (size >= kMaxDepth) return EngineError::recursion();
    // Only a definition whose depth understates its tree gets here; `frame`
    // is not used again this round.
    if (size == frames.size()) frames.resize(size + 1);
    lease.used = std::max(lease.used, size + 1);
    BRV_TRY(build_level_permissions(frames[size], sub_definition, std::move(sub_keywords), cost));
    ++size;
  }
}

}  // namespace brevink
