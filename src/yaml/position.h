// Positions in a YAML text: a 1-based line and a 1-based column counted in
// characters, where only a line feed starts a new line (a lone carriage return
// is an ordinary character). The scanner's own line count also breaks at a
// carriage return, so positions are derived from its character index instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/engine_error.h"

namespace brevink {

struct YamlPosition {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
};

// "{message} (line {line}, column {column})"
std::string with_position(std::string_view message, std::uint64_t line, std::uint64_t column);

// `Value` error whose text carries the position.
EngineError value_error_at(std::string_view message, std::uint64_t line, std::uint64_t column);

// Maps character indexes of one text to positions. Lookups usually move
// forward in small steps (the scanner's marks), so the cursor walks from the
// previous index instead of keeping a table of lines.
class TextCursor {
 public:
  // `ascii` promises that every byte is below 0x80, so an index is a byte offset.
  TextCursor(std::string_view text, bool ascii) : text_(text), ascii_(ascii) {}

  YamlPosition at(std::size_t char_index);
  // The byte offset of a character index (the text's size past its end).
  std::size_t byte_of(std::size_t char_index);

 private:
  void move_to(std::size_t char_index);
  void forward(std::size_t char_index);
  void backward(std::size_t char_index);

  std::string_view text_;
  bool ascii_;
  std::size_t index_ = 0;  // the character the cursor stands on
  std::size_t byte_ = 0;   // its byte offset
  std::uint64_t line_ = 1;
  std::size_t line_start_ = 0;  // character index of the first character of the line
};

// Whether every byte of `text` is below 0x80.
bool is_ascii(std::string_view text);

// The whole UTF-8 character that starts at `byte_offset` (empty past the end).
std::string_view char_at(std::string_view text, std::size_t byte_offset);

// The character index of a byte offset (counts the bytes that start a character).
std::size_t char_index_of_byte(std::string_view text, std::size_t byte_offset);

}  // namespace brevink
