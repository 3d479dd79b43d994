#include "yaml/construct.h"

#include <memory>
#include <string>
#include <vector>

#include "yaml/keyed_tables.h"
#include "yaml/libyaml.h"
#include "yaml/mapping_key.h"
#include "yaml/position.h"
#include "yaml/resolve.h"
#include "yaml/tokens.h"

namespace brevink {

namespace {

const std::string kStrTag = std::string(kYamlTagPrefix) + "str";

EngineError unsupported_tag(std::string_view tag, YamlPosition at) {
  return value_error_at("YAML tag '" + std::string(tag) + "' is not supported", at.line, at.column);
}

// Up to this many pairs a mapping's keys are compared one against another;
// beyond it a hash table sized for the pairs is cheaper.
constexpr std::size_t kLinearKeySearch = 16;

// Only seen by the caller of an inline construction, which then runs the
// separate pre-pass to find the error to report.
EngineError inline_refusal() { return EngineError::value("refused by the inline pre-checks"); }

struct PendingPair {
  YamlNode* key;
  YamlNode* value;
};

// One open sequence or mapping. Its items or pairs so far sit at the top of the
// constructor's shared stacks, from `start` on.
struct OpenCollection {
  bool is_mapping = false;
  bool flow = false;
  std::size_t start = 0;
  YamlNode* pending_key = nullptr;  // a mapping's key that waits for its value
  std::string anchor;               // empty: no anchor (libyaml's names are never empty)
  YamlPosition position;
};

class Constructor {
 public:
  Constructor(std::string_view text, bool ascii, PrecheckMode mode)
      : text_(text),
        cursor_(text, ascii),
        inline_(mode == PrecheckMode::Inline),
        marks_exact_(text.find('\r') == std::string_view::npos),
        arena_(std::make_unique<YamlArena>()),
        ascii_texts_(ascii) {}

  Result<YamlDocument> run();

 private:
  Result<bool> on_event(const yaml_event_t& event);
  Result<void> on_alias(const yaml_event_t& event);
  Result<void> on_scalar(const yaml_event_t& event);
  Result<YamlValue> scalar_value(const yaml_event_t& event, bool is_key, YamlPosition at);
  Result<void> on_collection_start(const yaml_event_t& event, bool is_mapping);
  Result<void> on_collection_end(const yaml_event_t& event);
  YamlValue finish_sequence(const OpenCollection& frame);
  Result<YamlValue> finish_mapping(const OpenCollection& frame);
  // Whether an earlier anchor of the text has the name: the pre-pass refuses
  // that as a duplicate, so with inline pre-checks it is a refusal.
  bool anchor_reused(std::string_view anchor) const { return !anchor.empty() && anchors_.contains(anchor); }
  void register_anchor(std::string_view anchor, YamlNode* node) {
    if (!anchor.empty()) anchors_[anchor] = node;
  }
  Result<void> attach_node(YamlNode* node);
  void drop(YamlNode* node) { --node->holders; }
  bool next_is_key() const {
    return !stack_.empty() && stack_.back().is_mapping && !stack_.back().pending_key;
  }
  // libyaml's own line and column are ours unless a carriage return, which it
  // also takes for a line break, occurs in the text.
  YamlPosition position(const yaml_mark_t& mark) {
    if (marks_exact_) return {mark.line + 1, mark.column + 1};
    return cursor_.at(mark.index);
  }
  EngineError parser_error(yaml_parser_t& parser);

  std::string_view text_;
  TextCursor cursor_;
  bool inline_;
  bool marks_exact_;
  std::unique_ptr<YamlArena> arena_;
  std::vector<OpenCollection> stack_;
  std::vector<YamlNode*> items_;
  std::vector<PendingPair> pairs_;
  std::vector<MappingKey> keys_;
  // Anchor name to its node; null while the anchored collection is still open,
  // so that an alias inside it is refused as recursive.
  TextMap<YamlNode*> anchors_;
  YamlNode* root_ = nullptr;
  int documents_ = 0;
  std::size_t flow_depth_ = 0;
  // Every str so far is ASCII: the text is, and no escape made a character
  // beyond it.
  bool ascii_texts_;
};

Result<YamlDocument> Constructor::run() {
  YamlParser parser(text_);
  if (!parser.ok()) return yaml_parser_failed();
  YamlEvent event;
  for (;;) {
    if (!event.next(parser)) return parser_error(*parser.get());
    BRV_TRY_ASSIGN(bool done, on_event(*event));
    if (done) return YamlDocument(std::move(arena_), root_, ascii_texts_);
  }
}

// True at the end of the stream.
Result<bool> Constructor::on_event(const yaml_event_t& event) {
  switch (event.type) {
    case YAML_STREAM_END_EVENT:
      return true;
    case YAML_DOCUMENT_START_EVENT:
      if (++documents_ == 2) {
        YamlPosition at = position(event.start_mark);
        return EngineError::yaml("expected a single document in the stream, but found another document",
                                 at.line, at.column);
      }
      break;
    case YAML_ALIAS_EVENT:
      BRV_TRY(on_alias(event));
      break;
    case YAML_SCALAR_EVENT:
      BRV_TRY(on_scalar(event));
      break;
    case YAML_SEQUENCE_START_EVENT:
      BRV_TRY(on_collection_start(event, false));
      break;
    case YAML_MAPPING_START_EVENT:
      BRV_TRY(on_collection_start(event, true));
      break;
    case YAML_SEQUENCE_END_EVENT:
    case YAML_MAPPING_END_EVENT:
      BRV_TRY(on_collection_end(event));
      break;
    default:
      break;
  }
  return false;
}

// libyaml's scanner itself takes only names of letters, digits, "-" and "_",
// followed by the same characters the pre-pass accepts (less the ones the
// pre-scan refused), so an alias or anchor event has passed those checks.
Result<void> Constructor::on_alias(const yaml_event_t& event) {
  auto found = anchors_.find(yaml_text(event.data.alias.anchor));
  if (found == anchors_.end() || !found->second) {
    YamlPosition at = position(event.start_mark);
    return EngineError::yaml("found undefined or recursive alias", at.line, at.column);
  }
  return attach_node(found->second);
}

Result<void> Constructor::on_scalar(const yaml_event_t& event) {
  const auto& scalar = event.data.scalar;
  std::string_view anchor = yaml_text(scalar.anchor);
  if (inline_) {
    std::string_view text = yaml_text(scalar.value, scalar.length);
    if (scalar.style == YAML_LITERAL_SCALAR_STYLE || scalar.style == YAML_FOLDED_SCALAR_STYLE ||
        (scalar.style == YAML_PLAIN_SCALAR_STYLE && !plain_scalar_accepted(text, flow_depth_ > 0))) {
      return inline_refusal();
    }
    if (anchor_reused(anchor)) return inline_refusal();
    // Events do not say what follows a tag; inside a flow collection it may be
    // a "," that the pre-pass refuses.
    if (scalar.tag && flow_depth_ > 0) return inline_refusal();
  }
  YamlPosition at = position(event.start_mark);
  BRV_TRY_ASSIGN(YamlValue value, scalar_value(event, next_is_key(), at));
  YamlNode* node = arena_->make<YamlNode>(std::move(value), at.line, at.column);
  register_anchor(anchor, node);
  return attach_node(node);
}

Result<YamlValue> Constructor::scalar_value(const yaml_event_t& event, bool is_key, YamlPosition at) {
  const auto& scalar = event.data.scalar;
  bool plain = scalar.style == YAML_PLAIN_SCALAR_STYLE;
  if (is_key && plain && !scalar.tag && scalar.length == 0) {
    return value_error_at("empty YAML mapping keys are not supported", at.line, at.column);
  }
  if (scalar.tag && yaml_text(scalar.tag) != kStrTag) return unsupported_tag(yaml_text(scalar.tag), at);
  std::string_view text = arena_->store(yaml_text(scalar.value, scalar.length));
  if (ascii_texts_ && scalar.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE) ascii_texts_ = is_ascii(text);
  if (scalar.tag || !plain) return YamlValue(text);
  return resolve_plain_scalar(text, is_key, at.line, at.column, *arena_);
}

Result<void> Constructor::on_collection_start(const yaml_event_t& event, bool is_mapping) {
  const yaml_char_t* tag = is_mapping ? event.data.mapping_start.tag : event.data.sequence_start.tag;
  std::string_view anchor =
      yaml_text(is_mapping ? event.data.mapping_start.anchor : event.data.sequence_start.anchor);
  bool flow = is_mapping ? event.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE
                         : event.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE;
  if (inline_ && anchor_reused(anchor)) return inline_refusal();
  YamlPosition at = position(event.start_mark);
  if (tag) return unsupported_tag(yaml_text(tag), at);
  if (stack_.size() >= YAML_NESTING_LIMIT) {
    return value_error_at(
        "YAML nesting deeper than " + std::to_string(YAML_NESTING_LIMIT) + " levels is not supported",
        at.line, at.column);
  }
  OpenCollection& frame = stack_.emplace_back();
  frame.is_mapping = is_mapping;
  frame.flow = flow;
  frame.start = is_mapping ? pairs_.size() : items_.size();
  frame.anchor = anchor;
  frame.position = at;
  if (flow) ++flow_depth_;
  if (!anchor.empty()) anchors_[anchor] = nullptr;
  return {};
}

Result<void> Constructor::on_collection_end(const yaml_event_t& event) {
  if (stack_.empty()) {
    YamlPosition at = position(event.start_mark);
    return EngineError::yaml("unbalanced collection end", at.line, at.column);
  }
  OpenCollection frame = std::move(stack_.back());
  stack_.pop_back();
  if (frame.flow) --flow_depth_;
  YamlValue value;
  if (frame.is_mapping) {
    BRV_TRY_ASSIGN(value, finish_mapping(frame));
  } else {
    value = finish_sequence(frame);
  }
  YamlNode* node = arena_->make<YamlNode>(std::move(value), frame.position.line, frame.position.column);
  register_anchor(frame.anchor, node);
  return attach_node(node);
}

YamlValue Constructor::finish_sequence(const OpenCollection& frame) {
  std::span<YamlNode* const> items(items_.data() + frame.start, items_.size() - frame.start);
  auto stored = arena_->store(items);
  items_.resize(frame.start);
  return YamlSequence{{stored.data(), stored.size()}};
}

// Merges repeated keys in place: a repeated key keeps the first key node and
// its place, and takes the last value.
Result<YamlValue> Constructor::finish_mapping(const OpenCollection& frame) {
  if (frame.pending_key) drop(frame.pending_key);
  PendingPair* pairs = pairs_.data() + frame.start;
  std::size_t count = pairs_.size() - frame.start;
  MappingKeyIndex index;
  if (count > kLinearKeySearch) index.reserve(count);
  keys_.clear();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    BRV_TRY_ASSIGN(MappingKey key, hashable_key(*pairs[i].key));
    std::size_t earlier = kept;
    if (count > kLinearKeySearch) {
      earlier = index.try_emplace(key, kept).first->second;
    } else {
      for (std::size_t j = 0; j < kept; ++j) {
        if (keys_[j] == key) {
          earlier = j;
          break;
        }
      }
      if (earlier == kept) keys_.push_back(key);
    }
    if (earlier == kept) {
      pairs[kept++] = pairs[i];
    } else {
      drop(pairs[earlier].value);
      drop(pairs[i].key);
      pairs[earlier].value = pairs[i].value;
    }
  }
  YamlPair* stored = nullptr;
  if (kept > 0) {
    stored = static_cast<YamlPair*>(arena_->allocate(kept * sizeof(YamlPair), alignof(YamlPair)));
    for (std::size_t i = 0; i < kept; ++i) stored[i] = {pairs[i].key, pairs[i].value};
  }
  pairs_.resize(frame.start);
  return YamlValue(YamlMapping{{stored, kept}});
}

Result<void> Constructor::attach_node(YamlNode* node) {
  if (stack_.empty()) {
    root_ = node;
  } else if (!stack_.back().is_mapping) {
    items_.push_back(node);
  } else if (OpenCollection& frame = stack_.back(); frame.pending_key) {
    pairs_.push_back({frame.pending_key, node});
    frame.pending_key = nullptr;
  } else {
    if (Result<MappingKey> key = hashable_key(*node); !key) return std::move(key).error();
    frame.pending_key = node;
  }
  ++node->holders;
  return {};
}

EngineError Constructor::parser_error(yaml_parser_t& parser) {
  if (parser.error == YAML_MEMORY_ERROR || !parser.problem) return yaml_parser_failed();
  std::string message;
  if (parser.context) {
    message += parser.context;
    message += ", ";
  }
  message += parser.problem;
  // A reader error (bytes that are not UTF-8, control characters) has a byte
  // offset instead of a mark.
  std::size_t index = parser.error == YAML_READER_ERROR ? char_index_of_byte(text_, parser.problem_offset)
                                                        : parser.problem_mark.index;
  YamlPosition at = cursor_.at(index);
  return EngineError::yaml(std::move(message), at.line, at.column);
}

}  // namespace

Result<YamlDocument> construct_document(std::string_view text, bool ascii, PrecheckMode mode) {
  return Constructor(text, ascii, mode).run();
}

Result<YamlDocument> construct_document(std::string_view text) {
  return construct_document(text, is_ascii(text), PrecheckMode::Separate);
}

}  // namespace brevink
