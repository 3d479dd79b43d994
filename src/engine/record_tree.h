// What the two trees of shared records (built roles, role definitions) have
// in common: their depth and their release.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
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
// exhaust a small thread stack. A child held only by this walk hands its own children to the walk before it
// is released, so its destructor finds nothing to descend into; a child that
// someone else still holds just loses one reference.
template <class Node>
void release_subtrees(std::vector<std::shared_ptr<const Node>>& children,
                      std::vector<std::shared_ptr<const Node>> Node::*children_of) {
  std::vector<std::shared_ptr<const Node>> stack = std::move(children);
  children.clear();
  while (!stack.empty()) {
    std::shared_ptr<const Node> node = std::move(stack.back());
    stack.pop_back();
    if (node.use_count() != 1) continue;
    // Pairs with the release of the other holders' decrements: their last
    // reads of the node happen before it is changed here.
    std::atomic_thread_fence(std::memory_order_acquire);
    // Safe: records are made non-const, and the sole owner may change them.
    auto& grandchildren = const_cast<Node&>(*node).*children_of;
    stack.insert(stack.end(), std::make_move_iterator(grandchildren.begin()),
                 std::make_move_iterator(grandchildren.end()));
    grandchildren.clear();
  }
}

}  // namespace brevink
