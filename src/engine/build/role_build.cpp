#include "engine/build/role_build.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/build/build_scratch.h"
#include "engine/base/saturating.h"
#include "engine/base/text_hash.h"

namespace brevink {
namespace {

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

const SharedText* value_in(std::span<const Keyword> keywords, std::string_view name) {
  for (const Keyword& keyword : keywords) {
    if (keyword.name == name) return keyword.value;
  }
  return nullptr;
}

bool holds(std::span<const Keyword> keywords, std::string_view name) {
  return value_in(keywords, name) != nullptr;
}

bool declares(const RoleDefinition& definition, std::string_view name) {
  const auto& args = *definition.args;
  return std::find(args.begin(), args.end(), name) != args.end();
}

// The keyword pairs reported with a refused value: the level's keywords with
// the entry's fixed args laid over them, then "*" for each argument of the
// resource still missing.
EngineError refused_value(std::span<const Keyword> keywords, const PermissionEntry& entry) {
  const ResourceDefinition& resource = *entry.definition->resource_definition;
  OrderedMap<std::string, std::string> merged;
  for (const Keyword& keyword : keywords) merged.insert_or_assign(std::string(keyword.name), **keyword.value);
  for (const auto& [name, value] : entry.args) merged.insert_or_assign(name, *value);
  for (const FieldRule& arg : resource.args) {
    if (merged.count(arg.name) == 0) merged.insert_or_assign(arg.name, std::string("*"));
  }
  TextPairs pairs(merged.begin(), merged.end());
  return EngineError::invalid_resource_value(resource.resource_type, std::move(pairs));
}

// The definition and the keywords in order, as the memo tells levels apart.
struct MemoInput {
  const RoleDefinition* definition;
  std::span<const Keyword> keywords;

  template <class H>
  friend H AbslHashValue(H h, const MemoInput& input) {
    h = H::combine(std::move(h), input.definition, input.keywords.size());
    for (const Keyword& keyword : input.keywords) {
      h = H::combine(std::move(h), hashable(keyword.name), hashable(**keyword.value));
    }
    return h;
  }
};

bool same_keywords(const ArgMap& args, std::span<const Keyword> keywords) {
  if (args.size() != keywords.size()) return false;
  auto keyword = keywords.begin();
  for (const auto& [name, value] : args) {
    if (name != keyword->name || *value != **keyword->value) return false;
    ++keyword;
  }
  return true;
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

// One role-tree build over the thread's scratch: levels are pushed, built
// and popped on its stacks, and only the finished roles allocate.
class TreeBuild {
 public:
  TreeBuild(BuildScratch& scratch, ArgMap root_keywords)
      : scratch_(scratch), root_keywords_(std::move(root_keywords)) {}

  Result<BuiltRole> run(const RoleDefinitionRef& definition) {
    for (const auto& [name, value] : root_keywords_) scratch_.keywords.push_back(Keyword{name, &value});
    scratch_.made_slots.reset(0);
    scratch_.frames.reserve(std::min<std::uint64_t>(definition->depth, kMaxDepth));
    BRV_TRY(enter_level(*definition, 0));
    while (true) {
      if (const RoleDefinition* sub_definition = next_sub_definition()) {
        BRV_TRY(take_sub_role(*sub_definition));
        continue;
      }
      RoleRef role = finish_level();
      if (scratch_.depth == 0) return BuiltRole{std::move(role), cost_};
      merge_sub_role(std::move(role));
    }
  }

 private:
  LevelFrame& top() { return scratch_.frames[scratch_.depth - 1]; }

  // The top level's next sub-role definition, or null when it has taken them
  // all. The frame is looked up here, where nothing pushes one: taking a
  // sub-role may grow the frame stack.
  const RoleDefinition* next_sub_definition() {
    LevelFrame& frame = top();
    const auto& sub_definitions = frame.definition->sub_role_definitions;
    if (frame.next_sub_definition == sub_definitions.size()) return nullptr;
    return sub_definitions[frame.next_sub_definition++].get();
  }

  // A view of keywords[0, end): it dies with the next push onto the keyword
  // stack, so code that pushes asks again by position instead of keeping one.
  std::span<const Keyword> keywords(std::size_t end) const { return {scratch_.keywords.data(), end}; }

  bool holds_keyword(std::size_t end, std::string_view name) const { return holds(keywords(end), name); }

  std::span<const HeldResource> level_resources(const LevelFrame& frame) const {
    return std::span<const HeldResource>(scratch_.resources).subspan(frame.first_resource);
  }

  Result<void> check_level_keywords(const RoleDefinition& definition) const {
    const std::span<const Keyword> level = keywords(scratch_.keywords.size());
    if (holds(level, "self")) return EngineError::type(TypeMessage::RoleBuildSelf);
    for (const std::string& name : *definition.args) {
      if (!holds(level, name)) return EngineError::assertion();
    }
    return {};
  }

  // Pushes a level whose keywords are the scratch's whole keyword list.
  Result<void> enter_level(const RoleDefinition& definition, std::uint64_t memo_hash) {
    BRV_TRY(check_level_keywords(definition));
    if (scratch_.depth == scratch_.frames.size()) scratch_.frames.emplace_back();
    LevelFrame& frame = scratch_.frames[scratch_.depth++];
    frame.definition = &definition;
    frame.keywords_end = scratch_.keywords.size();
    frame.first_resource = scratch_.resources.size();
    frame.first_sub_role = scratch_.sub_roles.size();
    frame.next_sub_definition = 0;
    frame.memo_hash = memo_hash;
    frame.slots.reset(definition.permission_definitions.size());
    for (const PermissionEntry& entry : definition.permission_definitions) BRV_TRY(add_entry(frame, entry));
    return {};
  }

  // The entry's resource is made only when the level does not hold it yet.
  Result<void> add_entry(LevelFrame& frame, const PermissionEntry& entry) {
    const std::span<const Keyword> level = keywords(frame.keywords_end);
    if (holds(level, "actions") || holds(entry.args, "actions")) {
      return EngineError::type(TypeMessage::PermissionBuildActions);
    }
    if (holds(entry.args, "self")) return EngineError::type(TypeMessage::PermissionBuildSelf);
    const ResourceTypeRef& type = entry.definition->resource_definition->resource_type;
    std::vector<SharedText>& values = scratch_.values;
    values.clear();
    for (const FieldRule& field : type->fields) {
      const SharedText* value = value_in(entry.args, field.name);
      if (!value) value = value_in(level, field.name);
      if (!value) value = &wildcard_value();
      if (!wildcard_accepts(field.rule, **value)) return refused_value(level, entry);
      values.push_back(*value);
    }
    const std::uint64_t hash = hash_resource(*type->name, values);
    const std::size_t held = frame.slots.find(level_resources(frame), type.get(), values, hash);
    if (held != ResourceSlots::kAbsent) {
      scratch_.resources[frame.first_resource + held].actions |= entry.actions;
      return {};
    }
    cost_ = sat_add(cost_, sat_add(kResourceCost, sat_mul(kResourceValueCost, values.size())));
    add_resource(frame, made_resource(type, hash), entry.actions);
    return {};
  }

  // The resource of the scratch's values: one this build has made already,
  // which levels that share keywords often repeat, or a new one. Records
  // never show which level made a resource, so sharing changes nothing seen.
  Resource made_resource(const ResourceTypeRef& type, std::uint64_t hash) {
    std::vector<SharedText>& values = scratch_.values;
    const std::size_t made = scratch_.made_slots.find(scratch_.made, type.get(), values, hash);
    if (made != ResourceSlots::kAbsent) return scratch_.made[made].resource;
    std::vector<SharedText> owned(std::make_move_iterator(values.begin()),
                                  std::make_move_iterator(values.end()));
    scratch_.made.push_back(HeldResource{new_resource(type, std::move(owned), hash), 0});
    scratch_.made_slots.add(scratch_.made, scratch_.made.size() - 1);
    return scratch_.made.back().resource;
  }

  void add_resource(LevelFrame& frame, Resource resource, ActionSet actions) {
    scratch_.resources.push_back(HeldResource{std::move(resource), actions});
    frame.slots.add(level_resources(frame), scratch_.resources.size() - 1 - frame.first_resource);
  }

  void merge_sub_role(RoleRef sub_role) {
    LevelFrame& frame = top();
    frame.slots.reserve(level_resources(frame), level_resources(frame).size() + sub_role->permissions.size());
    for (const Permission& permission : sub_role->permissions) {
      const Resource& resource = permission.resource;
      const std::size_t held =
          frame.slots.find(level_resources(frame), resource.type.get(), *resource.values, resource.hash);
      if (held != ResourceSlots::kAbsent) {
        scratch_.resources[frame.first_resource + held].actions |= permission.actions;
      } else {
        add_resource(frame, resource, permission.actions);
      }
    }
    scratch_.sub_roles.push_back(std::move(sub_role));
  }

  // Sub-role keywords: every keyword of the parent, plus "*" for each
  // argument the sub-role declares that the parent's definition does not.
  Result<void> push_sub_role_keywords(const LevelFrame& parent, const RoleDefinition& sub_role) {
    scratch_.keywords.resize(parent.keywords_end);
    for (const std::string& name : *sub_role.args) {
      if (declares(*parent.definition, name)) continue;
      if (holds_keyword(parent.keywords_end, name)) {
        return EngineError::type(TypeMessage::RoleBuildKeyword, name);
      }
      if (!holds_keyword(scratch_.keywords.size(), name)) {
        scratch_.keywords.push_back(Keyword{name, &wildcard_value()});
      }
    }
    return {};
  }

  Result<void> take_sub_role(const RoleDefinition& sub_definition) {
    BRV_TRY(push_sub_role_keywords(top(), sub_definition));
    const std::uint64_t hash = keyed_hash(MemoInput{&sub_definition, keywords(scratch_.keywords.size())});
    if (const RoleRef* memoised = memo_find(sub_definition, hash)) {
      if (sat_add(scratch_.depth, sub_definition.depth) > kMaxDepth) return EngineError::recursion();
      merge_sub_role(*memoised);
      return {};
    }
    if (scratch_.depth >= kMaxDepth) return EngineError::recursion();
    return enter_level(sub_definition, hash);
  }

  const RoleRef* memo_find(const RoleDefinition& definition, std::uint64_t hash) const {
    const auto head = scratch_.memo_heads.find(hash);
    if (head == scratch_.memo_heads.end()) return nullptr;
    const std::span<const Keyword> probe = keywords(scratch_.keywords.size());
    for (std::uint32_t at = head->second; at != BuildScratch::kNoEntry; at = scratch_.memo[at].previous) {
      const MemoEntry& entry = scratch_.memo[at];
      if (entry.definition == &definition && same_keywords(entry.role->args, probe)) return &entry.role;
    }
    return nullptr;
  }

  // No equal key can be present: the level was pushed after a memo miss for
  // it, and everything remembered since belongs to its descendants, among
  // which its own definition cannot occur.
  void remember(const RoleDefinition* definition, std::uint64_t hash, const RoleRef& role) {
    const auto index = static_cast<std::uint32_t>(scratch_.memo.size());
    auto [head, added] = scratch_.memo_heads.try_emplace(hash, index);
    scratch_.memo.push_back(MemoEntry{definition, role, added ? BuildScratch::kNoEntry : head->second});
    head->second = index;
  }

  // Every level's keywords start with the root's, and most add none: those
  // copy the root's map, which hashes no name again.
  ArgMap level_args(const LevelFrame& frame) {
    if (scratch_.depth == 1) return std::move(root_keywords_);
    if (frame.keywords_end == root_keywords_.size()) return root_keywords_;
    ArgMap args;
    args.reserve(frame.keywords_end);
    for (const Keyword& keyword : keywords(frame.keywords_end)) {
      args.insert_or_assign(std::string(keyword.name), *keyword.value);
    }
    return args;
  }

  // Own resources first, then those first met in the sub-roles.
  RoleRef finish_level() {
    LevelFrame& frame = top();
    std::vector<Permission> permissions;
    permissions.reserve(scratch_.resources.size() - frame.first_resource);
    for (auto held = scratch_.resources.begin() + frame.first_resource; held != scratch_.resources.end();
         ++held) {
      SharedText name = held->resource.type->name;
      permissions.push_back(Permission{std::move(held->resource), std::move(name), held->actions});
    }
    scratch_.resources.resize(frame.first_resource);
    std::vector<RoleRef> sub_roles(std::make_move_iterator(scratch_.sub_roles.begin() + frame.first_sub_role),
                                   std::make_move_iterator(scratch_.sub_roles.end()));
    scratch_.sub_roles.resize(frame.first_sub_role);
    const RoleDefinition& definition = *frame.definition;
    std::shared_ptr<Role> role = make_role(definition.name, level_args(frame), definition.args,
                                           std::move(permissions), std::move(sub_roles));
    role->merged = true;
    cost_ = sat_add(cost_, level_cost(*role));
    --scratch_.depth;
    if (scratch_.depth > 0) remember(&definition, frame.memo_hash, role);
    return role;
  }

  BuildScratch& scratch_;
  ArgMap root_keywords_;
  std::uint64_t cost_ = 0;
};

}  // namespace

Result<BuiltRole> build_role_tree(const RoleDefinitionRef& definition, ArgMap keywords) {
  ScratchLease scratch;
  return TreeBuild(*scratch, std::move(keywords)).run(definition);
}

}  // namespace brevink
