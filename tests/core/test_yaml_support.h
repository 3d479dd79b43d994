// Helpers shared by the YAML reader's tests: a compact description of values
// and trees, and a matcher for the reader's refusals.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/base/engine_error.h"
#include "engine/base/result.h"
#include "yaml/position.h"
#include "yaml/value.h"

namespace brevink::yaml_test {

inline std::string int128_text(__int128 value) {
  unsigned __int128 magnitude = value < 0 ? -static_cast<unsigned __int128>(value) : value;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude);
  return value < 0 ? "-" + digits : digits;
}

inline std::string describe_timestamp(const YamlTimestamp& t) {
  char out[80];
  if (t.zone == YamlZone::DateOnly) {
    std::snprintf(out, sizeof out, "date %04u-%02u-%02u", t.year, t.month, t.day);
    return out;
  }
  std::snprintf(out, sizeof out, "datetime %04u-%02u-%02u %02u:%02u:%02u.%06u", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.microsecond);
  std::string text = out;
  if (t.zone == YamlZone::Utc) text += " Z";
  if (t.zone == YamlZone::FixedOffset) text += " " + std::to_string(t.offset);
  return text;
}

inline std::string describe_float(double value) {
  if (std::isnan(value)) return "float nan";
  char out[32];
  auto end = std::to_chars(out, out + sizeof out, value).ptr;
  return "float " + std::string(out, end);
}

std::string describe(const YamlNode& node);

// Scalars as "kind text"; collections in flow style.
inline std::string describe(const YamlValue& value) {
  switch (static_cast<YamlKind>(value.index())) {
    case YamlKind::Str:
      return "'" + std::string(std::get<std::string_view>(value)) + "'";
    case YamlKind::Null:
      return "null";
    case YamlKind::Bool:
      return std::get<bool>(value) ? "true" : "false";
    case YamlKind::Int: {
      const YamlInt& i = std::get<YamlInt>(value);
      return i.fits ? "int " + int128_text(i.value()) : "int too large " + std::string(i.text);
    }
    case YamlKind::Float:
      return describe_float(std::get<double>(value));
    case YamlKind::Timestamp:
      return describe_timestamp(std::get<YamlTimestamp>(value));
    case YamlKind::Sequence: {
      std::string out = "[";
      for (const YamlNode* item : std::get<YamlSequence>(value).items) {
        if (out.size() > 1) out += ", ";
        out += describe(*item);
      }
      return out + "]";
    }
    case YamlKind::Mapping: {
      std::string out = "{";
      for (const YamlPair& pair : std::get<YamlMapping>(value).pairs) {
        if (out.size() > 1) out += ", ";
        out += describe(*pair.key) + ": " + describe(*pair.value);
      }
      return out + "}";
    }
  }
  return "?";
}

inline std::string describe(const YamlNode& node) { return describe(node.value); }

// A refusal as the caller sees it: the message with its position suffix for
// both kinds (a `Yaml` error carries the position apart from its message).
inline std::string refusal_text(const EngineError& error) {
  if (error.kind() == ErrorKind::Yaml) return with_position(error.text(), error.line(), error.column());
  return error.text();
}

// "ok", or the error's kind and its text with the position.
template <class T>
std::string outcome(Result<T>& result) {
  if (result.ok()) return "ok";
  const EngineError& error = result.error();
  switch (error.kind()) {
    case ErrorKind::Yaml:
      return "Yaml: " + refusal_text(error);
    case ErrorKind::Value:
      return "Value: " + error.text();
    default:
      return "kind " + std::to_string(static_cast<int>(error.kind())) + ": " + error.text();
  }
}

// The tree in flow style, "none" without a root, or the refusal.
inline std::string tree_or_refusal(Result<YamlDocument>& document) {
  if (!document.ok()) return outcome(document);
  return document->root() ? describe(*document->root()) : "none";
}

// A text and what reading it gives, for tables of cases.
struct TextCase {
  std::string text;
  std::string expected;
};

}  // namespace brevink::yaml_test
