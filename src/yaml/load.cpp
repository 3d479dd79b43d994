// The reader's loads: the character pre-scan, the token pre-pass and
// construction, in the order that decides which refusal comes first, and the
// refusal settled over the whole text once the host's loader has had its say.
#include "yaml/load.h"

#include "yaml/construct.h"
#include "yaml/libyaml.h"
#include "yaml/position.h"
#include "yaml/prescan.h"
#include "yaml/tokens.h"

namespace brevink {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A text past its leading byte order mark, with what the pre-scan found of it.
struct ScannedText {
  std::string_view body;
  PrescanInfo info;
};

// The first check of every load, and the first refusal whatever follows it.
Result<ScannedText> prescanned(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  BRV_TRY_ASSIGN(PrescanInfo info, prescan_text(text));
  return ScannedText{text, info};
}

Result<void> token_prepass(const ScannedText& text, PrepassReach reach) {
  TextCursor cursor(text.body, text.info.ascii);
  return check_tokens(text.body, cursor, reach);
}

Result<YamlDocument> separate_checks(const ScannedText& text) {
  BRV_TRY(token_prepass(text, PrepassReach::Bounded));
  return construct_document(text.body, text.info.ascii, PrecheckMode::Separate);
}

// An unexpected failure (an allocation that fails) is the reader's refusal
// rather than an exception through the caller; what was thrown is dropped.
template <class Load>
Result<YamlDocument> guarded(Load load) {
  try {
    return load();
  } catch (...) {
    return yaml_parser_failed();
  }
}

}  // namespace

Result<YamlDocument> load_document(std::string_view text) {
  return guarded([text]() -> Result<YamlDocument> {
    BRV_TRY_ASSIGN(ScannedText scanned, prescanned(text));
    auto fast = construct_document(scanned.body, scanned.info.ascii, PrecheckMode::Inline);
    if (fast.ok()) return fast;
    return separate_checks(scanned);
  });
}

// A refusal of the pre-scan is already the one to report, and an unexpected
// failure of this late scan leaves the first refusal standing.
EngineError settled_refusal(std::string_view text, EngineError refusal) {
  try {
    Result<ScannedText> scanned = prescanned(text);
    if (!scanned) return refusal;
    Result<void> whole = token_prepass(*scanned, PrepassReach::Whole);
    if (!whole) return std::move(whole).error();
  } catch (...) {
  }
  return refusal;
}

Result<YamlDocument> load_document_exact(std::string_view text) {
  return guarded([text]() -> Result<YamlDocument> {
    BRV_TRY_ASSIGN(ScannedText scanned, prescanned(text));
    return separate_checks(scanned);
  });
}

}  // namespace brevink
