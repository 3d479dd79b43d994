// Timestamp scalars: a date, or a date and time of day with an optional zone,
// taken apart by the named-group timestamp pattern and checked field by field.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/base/result.h"
#include "yaml/value.h"

namespace brevink {

// `text` matched the timestamp resolver pattern. Errors are `Value` errors
// whose text has no position yet; the resolver adds the scalar's.
Result<YamlTimestamp> construct_timestamp(std::string_view text);

}  // namespace brevink
