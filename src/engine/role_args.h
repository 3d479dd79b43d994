// Role arguments as borrowed (name, value) pairs, and the reading of a role
// signature (a role name, then optionally "/" and values separated by ",").
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "engine/arg_map.h"

namespace brevink {

// Roles rarely take more than a few arguments: inline storage keeps the pairs
// of a cache look-up off the heap, so a hit allocates nothing.
using RoleArgs = absl::InlinedVector<std::pair<std::string_view, std::string_view>, 8>;

// The role name of a signature or claim entry: the text before the first "/"
// (the whole text without one).
std::string_view role_name_of(std::string_view signature);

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
