// The insertion-ordered argument map: parsed key=value blocks, role arguments
// and the fixed arguments of a role's permission clauses all keep the order in
// which their names were first written.
#pragma once

#include <tsl/ordered_map.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/shared_text.h"
#include "engine/base/text_hash.h"

namespace brevink {

// A vector rather than the default deque as storage: these maps hold a few
// entries, and a deque allocates a large block on the first insertion.
template <class Key, class Value>
using OrderedMap =
    tsl::ordered_map<Key, Value, TextHash, std::equal_to<>, std::allocator<std::pair<Key, Value>>,
                     std::vector<std::pair<Key, Value>>>;

// Inserting a present name replaces its value and keeps its first position
// (`insert_or_assign`).
using ArgMap = OrderedMap<std::string, SharedText>;

}  // namespace brevink
