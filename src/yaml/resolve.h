// Implicit resolution of plain, untagged scalars: the YAML 1.1 resolvers for
// null, bool, int, float, timestamp, merge and value, tried in a fixed order
// chosen by the scalar's first character. A scalar no resolver takes is a str.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/base/result.h"
#include "yaml/arena.h"
#include "yaml/value.h"

namespace brevink {

// The standard tag prefix that the "!!" shorthand stands for.
inline constexpr std::string_view kYamlTagPrefix = "tag:yaml.org,2002:";

// `text` must outlive the result (the constructor passes text held in `arena`):
// a str value and an int's cleaned text may be views into it. `is_key` says
// whether the scalar is a mapping key; line and column are its position.
Result<YamlValue> resolve_plain_scalar(std::string_view text, bool is_key, std::uint64_t line,
                                       std::uint64_t column, YamlArena& arena);

}  // namespace brevink
