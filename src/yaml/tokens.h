// The token pre-pass over a YAML text: refuses, token by token, what libyaml
// would accept but the YAML 1.1 reader the results must match would not, and
// the block scalars that lie outside the supported subset.
#pragma once

#include <string_view>

#include "engine/result.h"
#include "yaml/position.h"

namespace brevink {

// Whether a plain scalar token's text is one the reader takes; `in_flow` is
// whether the token lies inside a flow collection. The empty text passes.
bool plain_scalar_accepted(std::string_view text, bool in_flow);

// Scans the whole of `text` (no leading byte order mark) and reports the first
// token that fails. A scanner error just ends the scan: the parser reports it.
// `cursor` maps the tokens' character indexes of this same text.
Result<void> check_tokens(std::string_view text, TextCursor& cursor);

}  // namespace brevink
