// The native dump of a role or role-definition tree: one dict per level, each
// appended to its parent's list of sub-trees, walked with an explicit stack so
// that the result is what a recursive dump would give without its recursion.
// A sub-tree met twice is dumped twice.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "python/capi/host_error.h"

namespace brevink::py {

// One level: the new dict and the new empty list its sub-trees go into.
struct LevelDump {
  Ref dict;
  Ref children;
};

template <class Node, class DumpLevel>
Result<Ref> nested_dump(const Node& root, std::vector<std::shared_ptr<const Node>> Node::*children_of,
                        DumpLevel dump_level) {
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
