#include "yaml/tokens.h"

#include <string>

#include "yaml/construct.h"
#include "yaml/keyed_tables.h"
#include "yaml/libyaml.h"

namespace brevink {

namespace {

// Past the reader's own nesting limit, and well past what PyYAML loads under
// its default recursion limit (about 500 levels).
constexpr std::size_t kBoundedFlowDepth = 1000;

constexpr std::string_view kBadNameMessage =
    "while scanning an anchor or alias, expected alphabetic or numeric character";

constexpr std::string_view kRefusedAlone = "!\"#%&'*,-:>?@[]`{|}";
constexpr std::string_view kRefusedFirst = "!\"#%&'*,>@[]`{|}";

bool anchor_name_valid(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Whether the character at `byte` of `text` may follow an anchor or alias
// name: the end of the line (or of the text), a blank, a carriage return, or
// one of the indicators that can close a name.
bool name_may_end_at(std::string_view text, std::size_t byte) {
  if (byte >= text.size()) return true;
  switch (text[byte]) {
    case '?':
    case ':':
    case ',':
    case ']':
    case '}':
    case '%':
    case '@':
    case '`':
    case '\r':
    case '\n':
    case ' ':
      return true;
    default:
      return false;
  }
}

// Whether the character at `byte` of `text` may follow a tag: the end of the
// line (or of the text) or a blank. libyaml also lets a "," follow a tag inside
// a flow collection, which YAML 1.1 does not.
bool tag_may_end_at(std::string_view text, std::size_t byte) {
  return byte >= text.size() || text[byte] == ' ' || text[byte] == '\r' || text[byte] == '\n';
}

class TokenCheck {
 public:
  TokenCheck(std::string_view text, TextCursor& cursor, PrepassReach reach)
      : text_(text), cursor_(cursor), reach_(reach) {}

  Result<void> run();

 private:
  Result<void> check(const yaml_token_t& token);
  Result<void> check_anchor(const yaml_token_t& token, std::string_view name, bool is_anchor);
  Result<void> check_tag(const yaml_token_t& token);
  Result<void> check_read_ahead(const yaml_parser_t& parser);
  EngineError yaml_error_at(const yaml_token_t& token, std::string_view message) {
    return yaml_error_at(token.start_mark, message);
  }
  EngineError yaml_error_at(const yaml_mark_t& mark, std::string_view message) {
    YamlPosition at = cursor_.at(mark.index);
    return EngineError::yaml(std::string(message), at.line, at.column);
  }

  std::string_view text_;
  TextCursor& cursor_;
  PrepassReach reach_;
  bool content_seen_ = false;
  std::size_t flow_depth_ = 0;
  TextSet anchors_;
};

Result<void> TokenCheck::run() {
  YamlParser parser(text_);
  if (!parser.ok()) return yaml_parser_failed();
  YamlToken token;
  while (token.next(parser)) {
    if (token->type == YAML_STREAM_END_TOKEN || token->type == YAML_NO_TOKEN) break;
    BRV_TRY(check(*token));
    if (reach_ == PrepassReach::Bounded && flow_depth_ > kBoundedFlowDepth) return {};
  }
  return check_read_ahead(*parser.get());
}

// libyaml's scanner refuses an anchor or alias name exactly where the name
// check below would, but before it delivers the token, and with its own
// message at the character after the name. The tokens it had read ahead come
// first, then the name's refusal in this check's own words at the indicator.
Result<void> TokenCheck::check_read_ahead(const yaml_parser_t& parser) {
  if (parser.error != YAML_SCANNER_ERROR || !parser.context) return {};
  std::string_view context = parser.context;
  if (context != "while scanning an anchor" && context != "while scanning an alias") return {};
  for (const yaml_token_t* queued = parser.tokens.head; queued != parser.tokens.tail; ++queued) {
    BRV_TRY(check(*queued));
  }
  return yaml_error_at(parser.context_mark, kBadNameMessage);
}

Result<void> TokenCheck::check(const yaml_token_t& token) {
  switch (token.type) {
    case YAML_STREAM_START_TOKEN:
      return {};
    case YAML_DOCUMENT_END_TOKEN:
      if (!content_seen_) {
        return yaml_error_at(token, "expected the node content, but found '<document end>'");
      }
      break;
    case YAML_FLOW_SEQUENCE_START_TOKEN:
    case YAML_FLOW_MAPPING_START_TOKEN:
      ++flow_depth_;
      break;
    case YAML_FLOW_SEQUENCE_END_TOKEN:
    case YAML_FLOW_MAPPING_END_TOKEN:
      if (flow_depth_ > 0) --flow_depth_;
      break;
    case YAML_ALIAS_TOKEN:
      BRV_TRY(check_anchor(token, yaml_text(token.data.alias.value), false));
      break;
    case YAML_ANCHOR_TOKEN:
      BRV_TRY(check_anchor(token, yaml_text(token.data.anchor.value), true));
      break;
    case YAML_TAG_TOKEN:
      BRV_TRY(check_tag(token));
      break;
    case YAML_SCALAR_TOKEN: {
      auto style = token.data.scalar.style;
      if (style == YAML_PLAIN_SCALAR_STYLE &&
          !plain_scalar_accepted(yaml_text(token.data.scalar.value, token.data.scalar.length),
                                 flow_depth_ > 0)) {
        return yaml_error_at(token, "found a plain scalar that YAML 1.1 (PyYAML) does not accept here");
      }
      if (style == YAML_LITERAL_SCALAR_STYLE || style == YAML_FOLDED_SCALAR_STYLE) {
        YamlPosition at = cursor_.at(token.start_mark.index);
        return value_error_at("YAML block scalars ('|', '>') are not supported", at.line, at.column);
      }
      break;
    }
    default:
      break;
  }
  content_seen_ = true;
  return {};
}

// The character after the name is read by its place in the text: the token
// starts at its indicator, so the name ends 1 + its length characters later.
Result<void> TokenCheck::check_anchor(const yaml_token_t& token, std::string_view name, bool is_anchor) {
  bool ok = anchor_name_valid(name);
  if (ok) {
    ok = name_may_end_at(text_, cursor_.byte_of(token.start_mark.index + 1 + name.size()));
  }
  if (!ok) {
    return yaml_error_at(token, kBadNameMessage);
  }
  if (is_anchor && !anchors_.emplace(name).second) {
    return yaml_error_at(token, "found duplicate anchor");
  }
  return {};
}

Result<void> TokenCheck::check_tag(const yaml_token_t& token) {
  std::size_t after = cursor_.byte_of(token.end_mark.index);
  if (tag_may_end_at(text_, after)) return {};
  return yaml_error_at(
      token, "while scanning a tag, expected ' ', but found '" + std::string(char_at(text_, after)) + "'");
}

}  // namespace

bool plain_scalar_accepted(std::string_view text, bool in_flow) {
  if (text.empty()) return true;
  char first = text[0];
  if (text.size() == 1) return kRefusedAlone.find(first) == std::string_view::npos;
  if (kRefusedFirst.find(first) != std::string_view::npos) return false;
  if (in_flow && (first == ':' || first == '?')) return false;
  return !(in_flow && text.find('?') != std::string_view::npos);
}

Result<void> check_tokens(std::string_view text, TextCursor& cursor, PrepassReach reach) {
  return TokenCheck(text, cursor, reach).run();
}

}  // namespace brevink
