// Host str objects for the names the definition look-ups key mappings by.
// Every check looks up the same few role and resource names; making a fresh
// str for each (decoding, allocating, hashing, freeing) was the largest share
// of a warm check. A small table keeps the last str made for each slot, so a
// repeated name costs a hash of its bytes and a comparison.
#pragma once

#include <string_view>

#include "python/capi/host_error.h"

namespace brevink::py {

// A new reference to a str equal to `text` (valid UTF-8). Called with the
// interpreter lock held, which guards the table. The table is bounded: a name
// that misses replaces its slot's str, so unseen names never grow it.
Result<Ref> key_str(std::string_view text);

}  // namespace brevink::py
