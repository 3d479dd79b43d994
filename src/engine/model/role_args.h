// Role arguments as borrowed (name, value) pairs, and the reading of a role
// signature (a role name, then optionally "/" and values separated by ",").
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "engine/base/arg_map.h"
#include "engine/model/parse.h"

namespace brevink {

// Roles rarely take more than a few arguments: inline storage keeps the pairs
// of a cache look-up off the heap, so a hit allocates nothing.
using RoleArgs = absl::InlinedVector<std::pair<std::string_view, std::string_view>, 8>;

// What separates a signature's values; the role cache joins values with it to
// spell the text a claim entry would carry.
inline constexpr char kValueSeparator = ',';

// The role name of a signature or claim entry: the text before the first "/"
// (the whole text without one).
std::string_view role_name_of(std::string_view signature);

// Calls `take(index, value)` for each value after the first "/" of
// `signature` (values separated by ","), in order, at most `count` of them:
// the values that pair with the first `count` declared names. The one reading
// of a signature's values: the pairing below and the role cache's look-up by
// a claim entry's text must agree on every byte.
template <class Take>
void for_each_signature_value(std::string_view signature, std::size_t count, Take&& take) {
  const auto slash = signature.find('/');
  if (slash == std::string_view::npos || slash + 1 == signature.size()) return;
  Pieces values(signature.substr(slash + 1), kValueSeparator);
  std::string_view value;
  for (std::size_t index = 0; index < count && values.next(value); ++index) take(index, value);
}

// Pairs the values after the first "/" of `signature` with `names`, up to the
// shorter list. A name declared twice keeps its first position and takes its
// later value. The pairs view both inputs.
RoleArgs zip_signature_args(const std::vector<std::string>& names, std::string_view signature);

// The pairs of a keyword map, in its order, viewing it.
RoleArgs pairs_of(const ArgMap& keywords);

// A keyword map holding the pairs, in order.
ArgMap keyword_map(const RoleArgs& pairs);

// Whether any value is longer than `limit` bytes.
bool any_value_longer_than(const RoleArgs& pairs, std::size_t limit);

}  // namespace brevink
