// The tree constructor: drives libyaml's event parser over one document and
// builds the value tree with the meaning a YAML 1.1 safe loader gives it:
// anchors and aliases shared, plain scalars resolved, repeated mapping keys
// merged. It refuses what lies outside the supported subset: a second
// document, tags other than the string tag, merge keys, empty plain mapping
// keys, timestamps and over-large integers as keys, and deep nesting.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/base/limits.h"
#include "engine/base/result.h"
#include "yaml/value.h"

namespace brevink {

enum class PrecheckMode {
  // The token pre-pass ran before construction.
  Separate,
  // Construction also checks, from the events, every condition the token
  // pre-pass would refuse. A refusal is then only a signal: its error is not
  // the one to report, and the caller runs the separate sequence to find it.
  Inline,
};

// `text` has no leading byte order mark; `ascii` says whether every byte is
// below 0x80. The document holds no root when the stream has no document.
Result<YamlDocument> construct_document(std::string_view text, bool ascii, PrecheckMode mode);
Result<YamlDocument> construct_document(std::string_view text);

}  // namespace brevink
