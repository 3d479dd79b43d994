// The implicit resolvers' patterns, each compiled once per process on first
// use. A pattern that does not compile is a `Regex` error at every use.
#pragma once

#include <re2/re2.h>

#include <string_view>

#include "engine/base/result.h"

namespace brevink {

Result<const RE2*> init_int_regex();
Result<const RE2*> init_float_regex();
Result<const RE2*> init_timestamp_regex();
// The timestamp pattern with named groups, for taking a timestamp apart.
Result<const RE2*> init_timestamp_fields_regex();

// Whether the whole of `text` matches (the patterns are anchored themselves).
inline bool pattern_matches(const RE2& pattern, std::string_view text) {
  return pattern.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::ANCHOR_BOTH, nullptr,
                       0);
}

}  // namespace brevink
