// Hashing of texts with Abseil's per-process salted hash. This Abseil keeps
// its own string_view type and hashes std::string_view through std::hash,
// whose fixed seed an input could be crafted against; texts are therefore
// always hashed as absl::string_view.
#pragma once

#include <absl/hash/hash.h>
#include <absl/strings/string_view.h>

#include <cstddef>
#include <string_view>

namespace brevink {

inline absl::string_view hashable(std::string_view text) {
  return absl::string_view(text.data(), text.size());
}

// Lets maps keyed by std::string be probed with a string_view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return absl::Hash<absl::string_view>{}(hashable(text));
  }
};

}  // namespace brevink
