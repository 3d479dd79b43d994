// The number constructors of the implicit resolvers: integers in any of the
// YAML 1.1 notations (binary, octal, decimal, hexadecimal, sexagesimal) held in
// 128 bits, and floats. Errors come back as `Value` errors whose text has no
// position yet; the resolver adds the scalar's.
#pragma once

#include <optional>
#include <string_view>

#include "engine/base/result.h"
#include "yaml/arena.h"
#include "yaml/value.h"

namespace brevink {

// The value of `digits` in `base` (2, 8, 10 or 16), or none when it does not
// fit a signed 128-bit integer.
Result<std::optional<__int128>> parse_int_radix(std::string_view digits, int base);

// `text` matched the int pattern. The result's cleaned text is a view into
// `text` when nothing had to be removed, and a copy in `arena` otherwise.
Result<YamlInt> construct_int(std::string_view text, YamlArena& arena);

// `text` matched the float pattern.
Result<double> construct_float(std::string_view text);

}  // namespace brevink
