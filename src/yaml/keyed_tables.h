// The hash tables of the YAML reader and of its conversion to host objects.
// Their keys (anchor names, mapping keys, repeated texts, the nodes and zones
// made from them) come from the text, which may be untrusted, so every table
// hashes under the process's seed like the engine's own.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <functional>
#include <string>

#include "engine/base/text_hash.h"

namespace brevink {

// Any value Abseil can hash, under the process's seed; texts inside a value
// hash through `hashable`, as the engine's do.
struct SeededHash {
  template <class T>
  std::size_t operator()(const T& value) const {
    return keyed_hash(value);
  }
};

template <class Value>
using TextMap = absl::flat_hash_map<std::string, Value, TextHash, std::equal_to<>>;
using TextSet = absl::flat_hash_set<std::string, TextHash, std::equal_to<>>;

template <class Key, class Value>
using SeededMap = absl::flat_hash_map<Key, Value, SeededHash>;

}  // namespace brevink
