#include "yaml/load.h"

#include "yaml/construct.h"
#include "yaml/libyaml.h"
#include "yaml/position.h"
#include "yaml/prescan.h"
#include "yaml/tokens.h"

namespace brevink {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view without_byte_order_mark(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

Result<YamlDocument> separate_checks(std::string_view body, const PrescanInfo& info) {
  TextCursor cursor(body, info.ascii);
  BRV_TRY(check_tokens(body, cursor));
  return construct_document(body, info.ascii, PrecheckMode::Separate);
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
    std::string_view body = without_byte_order_mark(text);
    BRV_TRY_ASSIGN(PrescanInfo info, prescan_text(body));
    auto fast = construct_document(body, info.ascii, PrecheckMode::Inline);
    if (fast.ok()) return fast;
    return separate_checks(body, info);
  });
}

// A refusal of the pre-scan is the first refusal whatever follows it, and an
// unexpected failure of this late scan leaves the first refusal standing.
EngineError settled_refusal(std::string_view text, EngineError refusal) {
  try {
    std::string_view body = without_byte_order_mark(text);
    Result<PrescanInfo> info = prescan_text(body);
    if (!info) return refusal;
    TextCursor cursor(body, info->ascii);
    Result<void> whole = check_tokens(body, cursor, PrepassReach::Whole);
    if (!whole) return std::move(whole).error();
  } catch (...) {
  }
  return refusal;
}

Result<YamlDocument> load_document_exact(std::string_view text) {
  return guarded([text]() -> Result<YamlDocument> {
    std::string_view body = without_byte_order_mark(text);
    BRV_TRY_ASSIGN(PrescanInfo info, prescan_text(body));
    return separate_checks(body, info);
  });
}

}  // namespace brevink
