// The native dump and the pickled keywords of a role or role-definition tree,
// both refused past the depth limit before any work. The dump makes one dict
// per level, each appended to its parent's list of sub-trees, walked with an
// explicit stack so that the result is what a recursive dump would give
// without its recursion. A sub-tree met twice is dumped twice.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "engine/build/role_build.h"
#include "python/capi/host_error.h"
#include "python/entities/protocol.h"

namespace brevink::py {

// One level: the new dict and the new empty list its sub-trees go into.
struct LevelDump {
  Ref dict;
  Ref children;
};

// The level's field items as a dict; the last item must be the new empty
// list of sub-trees.
inline Result<LevelDump> level_dump(FieldItems items) {
  Ref children = Ref::borrow(items.back().value.get());
  BRV_TRY_ASSIGN(Ref dict, field_dict(items));
  return LevelDump{std::move(dict), std::move(children)};
}

template <class Node>
Result<void> refuse_deeper_than(const Node& node, std::uint64_t limit) {
  if (node.depth > limit) return EngineError::recursion();
  return {};
}

// __reduce__'s keywords: the field items as a dict, each sub-tree pickling
// itself (and checking its own depth) in turn.
template <class Node>
Result<Ref> tree_reduce_kwargs(const Node& root, Result<FieldItems> (*field_items)(const Node&)) {
  BRV_TRY(refuse_deeper_than(root, kMaxDepth));
  BRV_TRY_ASSIGN(FieldItems items, field_items(root));
  return field_dict(items);
}

template <class Node, class Children, class DumpLevel>
Result<Ref> nested_dump(const Node& root, Children Node::*children_of, DumpLevel dump_level) {
  BRV_TRY(refuse_deeper_than(root, kMaxDepth));
  struct Frame {
    const Node* node;
    PyObject* parent_list;  // borrowed: the dict that holds it is alive
  };
  BRV_TRY_ASSIGN(LevelDump top, dump_level(root));
  std::vector<Frame> stack;
  auto push_children = [&stack, children_of](const Node& node, PyObject* list) {
    const auto& children = node.*children_of;
    for (std::size_t i = children.size(); i-- > 0;) stack.push_back({children[i].get(), list});
  };
  push_children(root, top.children.get());
  while (!stack.empty()) {
    const Frame frame = stack.back();
    stack.pop_back();
    BRV_TRY_ASSIGN(LevelDump level, dump_level(*frame.node));
    BRV_TRY(checked_status(PyList_Append(frame.parent_list, level.dict.get())));
    push_children(*frame.node, level.children.get());
  }
  return std::move(top.dict);
}

}  // namespace brevink::py
