// Keyed hashing for every engine hash table and identity hash: Abseil's salted
// hash over the process seed and the value.
//
// Texts need care twice over. This Abseil hashes std::string_view through
// std::hash, whose fixed seed an input could be crafted against, so texts are
// hashed as Abseil's own views. And Abseil digests a text longer than 16 bytes
// with a function keyed only by its own salt, mixing just the digest into the
// state: texts that collide there collide under every seed. So a text is fed
// in pieces of at most 16 bytes, each of which Abseil mixes into the seeded
// state itself.
#pragma once

#include <absl/hash/hash.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/hash_seed.h"

namespace brevink {

// The longest piece Abseil mixes into the state directly.
inline constexpr std::size_t kMixedPiece = 16;

// A text to hash: its length first, so that a sequence of texts hashes
// unambiguously, then its bytes piece by piece.
struct KeyedText {
  std::string_view text;

  template <class H>
  friend H AbslHashValue(H h, const KeyedText& in) {
    h = H::combine(std::move(h), in.text.size());
    for (std::size_t at = 0; at < in.text.size(); at += kMixedPiece) {
      const std::size_t piece = std::min(kMixedPiece, in.text.size() - at);
      h = H::combine_contiguous(std::move(h), in.text.data() + at, piece);
    }
    return h;
  }
};

inline KeyedText hashable(std::string_view text) { return KeyedText{text}; }

// `value` hashed under `seed`: equal values give equal hashes under one seed.
template <class T>
std::size_t keyed_hash(std::uint64_t seed, const T& value) {
  return absl::HashOf(seed, value);
}

// `value` hashed under the process's seed.
template <class T>
std::size_t keyed_hash(const T& value) {
  return keyed_hash(process_hash_seed(), value);
}

// Lets maps keyed by std::string be probed with a string_view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return keyed_hash(hashable(text)); }
};

}  // namespace brevink
