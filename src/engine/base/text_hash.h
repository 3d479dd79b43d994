// Keyed hashing for every engine hash table and identity hash.
//
// Texts are hashed whole by a keyed hash of our own (a wyhash-style multiply
// and fold, keyed by the process seed), fast on the short names and values
// that key the caches. Composite values go through Abseil's salted hash over
// the process seed; a text inside one is fed as its length and its keyed hash,
// so no text reaches Abseil's own long-text function, whose only key is a salt
// of its own and under which crafted texts collide whatever the seed.
#pragma once

#include <absl/hash/hash.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/base/hash_seed.h"

namespace brevink {

namespace text_hash_detail {

inline constexpr std::uint64_t kSecret0 = 0xa0761d6478bd642fULL;
inline constexpr std::uint64_t kSecret1 = 0xe7037ed1a0b428dbULL;
inline constexpr std::uint64_t kSecret2 = 0x8ebc6af09c88c6e3ULL;

// The 128-bit product folded to 64 bits.
inline std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

inline std::uint64_t read64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint64_t read32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One to three bytes: first, middle and last, so every length reads each byte.
inline std::uint64_t read_small(const unsigned char* p, std::size_t size) {
  return (std::uint64_t{p[0]} << 16) | (std::uint64_t{p[size >> 1]} << 8) | p[size - 1];
}

}  // namespace text_hash_detail

// The bytes of `text` hashed under `seed`. Every byte passes through a
// multiplication with a seed-dependent operand, so which texts collide
// depends on the seed.
inline std::uint64_t text_hash(std::uint64_t seed, std::string_view text) {
  using namespace text_hash_detail;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::uint64_t state = seed ^ fold_multiply(seed ^ kSecret0, kSecret1);
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (size <= 16) {
    if (size >= 4) {
      const std::size_t step = (size >> 3) << 2;
      a = (read32(p) << 32) | read32(p + step);
      b = (read32(p + size - 4) << 32) | read32(p + size - 4 - step);
    } else if (size > 0) {
      a = read_small(p, size);
    }
  } else {
    std::size_t left = size;
    while (left > 16) {
      state = fold_multiply(read64(p) ^ kSecret1, read64(p + 8) ^ state);
      p += 16;
      left -= 16;
    }
    a = read64(p + left - 16);
    b = read64(p + left - 8);
  }
  return fold_multiply(kSecret2 ^ size, fold_multiply(a ^ kSecret1, b ^ state));
}

// Two words folded into one; for combining a text's keyed hash with identities
// and counts without going through Abseil. The seed enters through the text's
// hash, not here.
inline std::uint64_t mix_words(std::uint64_t a, std::uint64_t b) {
  using namespace text_hash_detail;
  return fold_multiply(a ^ kSecret0, b ^ kSecret1);
}

// A text to hash as part of a composite value: its length first, so that a
// sequence of texts hashes unambiguously, then its keyed hash.
struct KeyedText {
  std::string_view text;

  template <class H>
  friend H AbslHashValue(H h, const KeyedText& in) {
    return H::combine(std::move(h), in.text.size(), text_hash(process_hash_seed(), in.text));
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
  std::size_t operator()(std::string_view text) const noexcept {
    return text_hash(process_hash_seed(), text);
  }
};

}  // namespace brevink
