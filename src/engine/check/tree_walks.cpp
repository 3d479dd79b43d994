#include "engine/check/tree_walks.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <utility>

#include "engine/check/permission_compare.h"
#include "engine/base/limits.h"

namespace brevink {
namespace {

template <class Node>
struct PairFrame {
  const Node* left;
  const Node* right;
  std::uint64_t level;
  // Either record has another holder, so the pair may be met again.
  bool may_recur;
};

// Pairs of shared records already walked, with the deepest level each was
// walked from. A pair's whole subtree is walked before any frame below it on
// the stack, so by the time the pair is met again it is known equal, and
// walking it again from a level no deeper cannot reach the depth limit
// either: skipping it changes no answer. Without this, trees that reuse a
// sub-tree under several parents (as built roles do) compare in time
// exponential in their depth.
template <class Node>
class WalkedPairs {
 public:
  bool seen_from(const PairFrame<Node>& frame) {
    if (!frame.may_recur) return false;
    auto [entry, inserted] = deepest_.try_emplace(std::make_pair(frame.left, frame.right), frame.level);
    if (inserted) return false;
    if (frame.level <= entry->second) return true;
    entry->second = frame.level;
    return false;
  }

 private:
  absl::flat_hash_map<std::pair<const Node*, const Node*>, std::uint64_t> deepest_;
};

// The key order does not matter; each name occurs once in either map.
bool arg_maps_equal(const ArgMap& a, const ArgMap& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, value] : a) {
    const auto found = b.find(name);
    if (found == b.end() || *found->second != *value) return false;
  }
  return true;
}

bool names_equal(const SharedNames& a, const SharedNames& b) { return a == b || *a == *b; }

bool role_level_equal(const Role& a, const Role& b) {
  if (*a.name != *b.name || !arg_maps_equal(a.args, b.args) || !names_equal(a.arg_list, b.arg_list)) {
    return false;
  }
  if (a.permissions.size() != b.permissions.size() || a.sub_roles.size() != b.sub_roles.size()) return false;
  for (std::size_t i = 0; i < a.permissions.size(); ++i) {
    if (!permissions_equal(a.permissions[i], b.permissions[i])) return false;
  }
  return true;
}

bool entries_equal(const PermissionEntry& a, const PermissionEntry& b) {
  return a.actions == b.actions && arg_maps_equal(a.args, b.args) &&
         resource_definitions_equal(*a.definition->resource_definition, *b.definition->resource_definition);
}

bool definition_level_equal(const RoleDefinition& a, const RoleDefinition& b) {
  if (*a.name != *b.name || !names_equal(a.args, b.args)) return false;
  if (a.permission_definitions.size() != b.permission_definitions.size() ||
      a.sub_role_definitions.size() != b.sub_role_definitions.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.permission_definitions.size(); ++i) {
    if (!entries_equal(a.permission_definitions[i], b.permission_definitions[i])) return false;
  }
  return true;
}

// The one walk of both equalities: `level_equal` compares one pair apart from
// its children, which `children` names.
template <class Node, class Children, class LevelEqual>
Result<bool> trees_equal(const Node& a, const Node& b, Children Node::*children, LevelEqual level_equal) {
  std::vector<PairFrame<Node>> stack{{&a, &b, 1, false}};
  WalkedPairs<Node> walked;
  while (!stack.empty()) {
    const PairFrame<Node> frame = stack.back();
    stack.pop_back();
    if (frame.left == frame.right) continue;
    if (frame.level > kMaxDepth) return EngineError::recursion();
    if (walked.seen_from(frame)) continue;
    if (!level_equal(*frame.left, *frame.right)) return false;
    const auto& lefts = frame.left->*children;
    const auto& rights = frame.right->*children;
    for (std::size_t i = lefts.size(); i-- > 0;) {
      const bool may_recur = lefts[i].use_count() > 1 || rights[i].use_count() > 1;
      stack.push_back({lefts[i].get(), rights[i].get(), frame.level + 1, may_recur});
    }
  }
  return true;
}

struct FiledKey {
  std::string_view resource_name;
  std::uint64_t resource_hash;
  template <class H>
  friend H AbslHashValue(H h, const FiledKey& key) {
    return H::combine(std::move(h), hashable(key.resource_name), key.resource_hash);
  }
  bool operator==(const FiledKey&) const = default;
};

// Merges permissions per filed resource, keeping the order of first sight.
class PermissionMerge {
 public:
  void add(const Permission& permission) {
    auto& positions = by_key_[FiledKey{*permission.resource_name, permission.resource.hash}];
    for (const std::size_t position : positions) {
      if (same_filed_resource(merged_[position], permission)) {
        merged_[position].actions |= permission.actions;
        return;
      }
    }
    positions.push_back(merged_.size());
    merged_.push_back(permission);
  }

  std::vector<Permission> take() { return std::move(merged_); }

 private:
  std::vector<Permission> merged_;
  // The keys view the resource names of the merged permissions' records,
  // which the walked tree keeps alive.
  absl::flat_hash_map<FiledKey, absl::InlinedVector<std::size_t, 1>> by_key_;
};

}  // namespace

Result<bool> roles_equal(const Role& a, const Role& b) {
  return trees_equal(a, b, &Role::sub_roles, role_level_equal);
}

Result<bool> role_definitions_equal(const RoleDefinition& a, const RoleDefinition& b) {
  return trees_equal(a, b, &RoleDefinition::sub_role_definitions, definition_level_equal);
}

Result<std::vector<Permission>> all_permissions(const Role& role) {
  if (role.depth > kMaxDepth) return EngineError::recursion();
  PermissionMerge merge;
  absl::flat_hash_set<const Role*> expanded;
  std::vector<const Role*> stack{&role};
  while (!stack.empty()) {
    const Role* current = stack.back();
    stack.pop_back();
    if (!current->sub_roles.empty() && !expanded.insert(current).second) continue;
    for (const Permission& permission : current->permissions) merge.add(permission);
    if (current->merged) continue;
    for (const RoleRef& sub : current->sub_roles) stack.push_back(sub.get());
  }
  return merge.take();
}

}  // namespace brevink
