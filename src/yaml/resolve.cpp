#include "yaml/resolve.h"

#include <array>
#include <string>

#include "yaml/numbers.h"
#include "yaml/patterns.h"
#include "yaml/position.h"
#include "yaml/timestamp.h"

namespace brevink {

namespace {

enum Resolver : std::uint8_t { Bool = 1, Float, Int, Merge, Null, Timestamp, Value };

// Every candidate list, each a run of this one table; the runs overlap.
constexpr std::array<std::uint8_t, 7> kCandidateCodes = {Bool, Null, Float, Int, Timestamp, Merge, Value};

struct Candidates {
  std::uint8_t start = 0;
  std::uint8_t count = 0;
};

constexpr std::array<Candidates, 256> make_candidate_table() {
  std::array<Candidates, 256> table{};
  for (unsigned char c : std::string_view("yYtTfFoO")) table[c] = {0, 1};
  table['n'] = table['N'] = {0, 2};
  table['~'] = {1, 1};
  table['+'] = table['-'] = {2, 2};
  table['.'] = {2, 1};
  for (unsigned char c = '0'; c <= '9'; ++c) table[c] = {2, 3};
  table['<'] = {5, 1};
  table['='] = {6, 1};
  return table;
}

constexpr std::array<Candidates, 256> kCandidateTable = make_candidate_table();
constexpr Candidates kEmptyTextCandidates = {1, 1};

bool is_null_word(std::string_view word) {
  return word.empty() || word == "~" || word == "null" || word == "Null" || word == "NULL";
}

// The bool's value when `word` is one of the 18 YAML 1.1 bool words.
std::optional<bool> bool_word(std::string_view word) {
  static constexpr std::array<std::string_view, 9> kTrue = {"yes",  "Yes", "YES", "true", "True",
                                                            "TRUE", "on",  "On",  "ON"};
  static constexpr std::array<std::string_view, 9> kFalse = {"no",    "No",  "NO",  "false", "False",
                                                             "FALSE", "off", "Off", "OFF"};
  if (word.size() < 2 || word.size() > 5) return std::nullopt;
  for (std::string_view w : kTrue) {
    if (w == word) return true;
  }
  for (std::string_view w : kFalse) {
    if (w == word) return false;
  }
  return std::nullopt;
}

// Cheap necessary conditions, checked before a pattern runs, so that most
// texts that cannot match never reach the regular-expression engine. Every
// text the float pattern matches holds a full stop; every timestamp has a
// hyphen after its four-digit year; an int is a sign followed by digits,
// radix letters, underscores and colons, with an optional final line feed.
bool may_be_float(std::string_view text) { return text.find('.') != std::string_view::npos; }

bool may_be_timestamp(std::string_view text) { return text.size() >= 10 && text[4] == '-'; }

bool may_be_int(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  for (char c : text) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' ||
              c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

class PlainScalar {
 public:
  PlainScalar(std::string_view text, bool is_key, std::uint64_t line, std::uint64_t column, YamlArena& arena)
      : text_(text), is_key_(is_key), line_(line), column_(column), arena_(arena) {
    word_ = text;
    if (!word_.empty() && word_.back() == '\n') word_.remove_suffix(1);
  }

  // The value when the resolver takes the scalar, or none to try the next.
  Result<std::optional<YamlValue>> try_resolver(std::uint8_t resolver);

 private:
  // A constructor's `Value` error gets the scalar's position; any other error
  // (a pattern that did not compile) passes unchanged.
  template <class T>
  Result<std::optional<YamlValue>> positioned(Result<T> constructed) {
    if (constructed.ok()) return std::optional<YamlValue>(std::move(constructed).value());
    if (constructed.error().kind() != ErrorKind::Value) return std::move(constructed).error();
    return value_error_at(constructed.error().text(), line_, column_);
  }

  std::string_view text_;  // the whole text, for the patterns and constructors
  std::string_view word_;  // without one trailing line feed, for the exact words
  bool is_key_;
  std::uint64_t line_, column_;
  YamlArena& arena_;
};

Result<std::optional<YamlValue>> PlainScalar::try_resolver(std::uint8_t resolver) {
  using Found = std::optional<YamlValue>;
  switch (resolver) {
    case Null:
      return is_null_word(word_) ? Found(YamlNull{}) : Found();
    case Bool: {
      std::optional<bool> value = bool_word(word_);
      return value ? Found(*value) : Found();
    }
    case Int: {
      if (!may_be_int(text_)) return Found();
      BRV_TRY_ASSIGN(const RE2* pattern, init_int_regex());
      if (!pattern_matches(*pattern, text_)) return Found();
      return positioned(construct_int(text_, arena_));
    }
    case Float: {
      if (!may_be_float(text_)) return Found();
      BRV_TRY_ASSIGN(const RE2* pattern, init_float_regex());
      if (!pattern_matches(*pattern, text_)) return Found();
      return positioned(construct_float(text_));
    }
    case Timestamp: {
      if (!may_be_timestamp(text_)) return Found();
      BRV_TRY_ASSIGN(const RE2* pattern, init_timestamp_regex());
      if (!pattern_matches(*pattern, text_)) return Found();
      return positioned(construct_timestamp(text_));
    }
    case Merge:
      if (word_ != "<<") return Found();
      return value_error_at("YAML merge keys ('<<') are not supported", line_, column_);
    case Value:
      if (word_ != "=") return Found();
      if (is_key_) return Found(std::string_view(text_));
      return EngineError::yaml(
          "could not determine a constructor for the tag '" + std::string(kYamlTagPrefix) + "value'", line_,
          column_);
    default:
      return Found();
  }
}

}  // namespace

Result<YamlValue> resolve_plain_scalar(std::string_view text, bool is_key, std::uint64_t line,
                                       std::uint64_t column, YamlArena& arena) {
  Candidates candidates =
      text.empty() ? kEmptyTextCandidates : kCandidateTable[static_cast<unsigned char>(text[0])];
  if (candidates.count == 0) return YamlValue(text);
  PlainScalar scalar(text, is_key, line, column, arena);
  for (std::uint8_t i = 0; i < candidates.count; ++i) {
    BRV_TRY_ASSIGN(auto value, scalar.try_resolver(kCandidateCodes[candidates.start + i]));
    if (value) return std::move(*value);
  }
  return YamlValue(text);
}

}  // namespace brevink
