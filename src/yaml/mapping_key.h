// The identity of a mapping key: two keys are equal exactly when the host would
// take them for the same dict key (1, 1.0 and true are one key; every NaN is
// one key).
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/base/result.h"
#include "engine/base/text_hash.h"
#include "yaml/keyed_tables.h"
#include "yaml/value.h"

namespace brevink {

struct MappingKey {
  enum class Kind : std::uint8_t { Str, Null, Int, Float, NaN };

  Kind kind = Kind::Null;
  std::string_view text;   // Str: a view into the tree's arena, which outlives the key
  __int128 number = 0;     // Int
  std::uint64_t bits = 0;  // Float: the double's bit pattern

  static MappingKey of(Kind kind) {
    MappingKey key;
    key.kind = kind;
    return key;
  }

  friend bool operator==(const MappingKey& a, const MappingKey& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
      case Kind::Str:
        return a.text == b.text;
      case Kind::Int:
        return a.number == b.number;
      case Kind::Float:
        return a.bits == b.bits;
      case Kind::Null:
      case Kind::NaN:
        return true;
    }
    return false;
  }

  template <class H>
  friend H AbslHashValue(H h, const MappingKey& key) {
    switch (key.kind) {
      case Kind::Str:
        return H::combine(std::move(h), key.kind, hashable(key.text));
      case Kind::Int:
        return H::combine(std::move(h), key.kind, static_cast<std::uint64_t>(key.number),
                          static_cast<std::uint64_t>(key.number >> 64));
      case Kind::Float:
        return H::combine(std::move(h), key.kind, key.bits);
      case Kind::Null:
      case Kind::NaN:
        break;
    }
    return H::combine(std::move(h), key.kind);
  }
};

// A mapping's keys to the places of their first occurrence, for merging
// repeated keys.
using MappingKeyIndex = SeededMap<MappingKey, std::size_t>;

// The key identity of `node`, or the error for a value that cannot be a key
// (a collection, an integer too large for 128 bits, a timestamp), at the
// node's position.
Result<MappingKey> hashable_key(const YamlNode& node);

}  // namespace brevink
