// The token pre-pass over a YAML text: refuses, token by token, what libyaml
// would accept but the YAML 1.1 reader the results must match would not, and
// the block scalars that lie outside the supported subset.
#pragma once

#include <string_view>

#include "engine/base/result.h"
#include "yaml/position.h"

namespace brevink {

// Whether a plain scalar token's text is one the reader takes; `in_flow` is
// whether the token lies inside a flow collection. The empty text passes.
bool plain_scalar_accepted(std::string_view text, bool in_flow);

// How far into deep flow nesting the scan follows a text. libyaml spends time
// proportional to the flow depth on every token, so a whole scan of a deeply
// nested text is quadratic in its length. The first scan of every load stops
// past a flow depth the reader refuses anyway; the whole scan runs only once
// the host's loader has accepted such a text (which it can only do under a
// raised recursion limit), to find a refusal that lies beyond.
enum class PrepassReach { Bounded, Whole };

// Scans `text` (no leading byte order mark) and reports the first token that
// fails: the whole text, or with `Bounded` up to where the flow depth passes
// the bound. A scanner error just ends the scan: the parser reports it.
// `cursor` maps the tokens' character indexes of this same text.
Result<void> check_tokens(std::string_view text, TextCursor& cursor,
                          PrepassReach reach = PrepassReach::Bounded);

}  // namespace brevink
