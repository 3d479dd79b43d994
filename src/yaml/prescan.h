// The character pre-scan of a YAML text: refuses the characters that the
// reader does not take (tabs, YAML 1.1 line breaks, a byte order mark after the
// start, control characters), and directives, before any scanner runs.
#pragma once

#include <string_view>

#include "engine/base/result.h"

namespace brevink {

struct PrescanInfo {
  bool ascii = true;  // every byte below 0x80: character indexes are byte offsets
};

// `text` is the document after any leading byte order mark. Reports only the
// first offending character. A byte sequence that is not UTF-8 counts as a
// special character.
Result<PrescanInfo> prescan_text(std::string_view text);

}  // namespace brevink
