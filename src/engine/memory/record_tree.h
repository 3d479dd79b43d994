// What the two trees of shared records (built roles, role definitions) have
// in common: their depth and their release.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

namespace brevink {

// 1 + the largest depth among the children, saturating; 1 without children.
template <class Children>
std::uint64_t tree_depth(const Children& children) {
  std::uint64_t deepest = 0;
  for (const auto& child : children) deepest = std::max(deepest, child->depth);
  return deepest == UINT64_MAX ? UINT64_MAX : deepest + 1;
}

// Called from a record's destructor with that record's list of children, so
// that releasing a deep chain does not nest one destructor call per level and
// exhaust a small thread stack.
//
// The outermost release on a thread keeps a list of references still to drop
// and drops them one at a time. A record whose last reference goes in the
// meantime is destroyed by that drop, and its destructor, finding the list in
// use, only hands its children over to it. The call depth stays at two
// destructors whatever the tree's depth.
//
// No record is changed after it has been shared: a destructor gives up the
// children of its own record only, which the reference count's release has
// already handed to it with every other holder's last reads ordered before. So
// the only synchronisation is the reference counts' own, which the thread
// sanitizer checks.
template <class Children>
void release_subtrees(Children& children) {
  using Pending = std::vector<typename Children::value_type>;
  // A plain pointer, so the thread's exit has nothing to destroy.
  thread_local Pending* in_progress = nullptr;
  if (in_progress) {
    in_progress->insert(in_progress->end(), std::make_move_iterator(children.begin()),
                        std::make_move_iterator(children.end()));
    children.clear();
    return;
  }
  Pending pending;
  if constexpr (std::is_same_v<Children, Pending>) {
    pending = std::move(children);
  } else {
    pending.assign(std::make_move_iterator(children.begin()), std::make_move_iterator(children.end()));
  }
  children.clear();
  in_progress = &pending;
  while (!pending.empty()) {
    // Moved out first: dropping it may append to the list.
    typename Children::value_type node = std::move(pending.back());
    pending.pop_back();
    node.reset();
  }
  in_progress = nullptr;
}

}  // namespace brevink
