// The YAML reader's one entry: a text in, the value tree out, or the reader's
// refusal.
//
// A refusal is the `EngineError` to report when the host's own YAML loader
// (run on the same text by the caller) accepts the text: `Yaml` errors carry
// the message and position separately, `Value` errors already end in the
// position, and a `Regex` error means a resolver pattern did not compile. The
// caller lets the host loader decide every refused text first, since only a
// text the host accepts should surface the reader's own error.
#pragma once

#include <string_view>

#include "engine/base/result.h"
#include "yaml/value.h"

namespace brevink {

// Loads the one document of `text` (UTF-8, with or without a leading byte
// order mark). The result's root is null when the text holds no document.
Result<YamlDocument> load_document(std::string_view text);

// The same answer by the reference sequence: the character pre-scan, the token
// pre-pass over the whole text, then construction. `load_document` checks the
// pre-pass conditions during its one construction pass instead and falls back
// to this sequence for any text it refuses, so both always agree.
Result<YamlDocument> load_document_exact(std::string_view text);

// The refusal to report for `text` once the host's loader has accepted it:
// `refusal` (what either load above gave), unless the token pre-pass over the
// whole of a deeply nested text, which the loads above leave unread past a
// flow depth they refuse anyway, finds a refusal the checks' order puts first.
EngineError settled_refusal(std::string_view text, EngineError refusal);

}  // namespace brevink
