#include "yaml/position.h"

#include <cstring>

namespace brevink {

namespace {

bool starts_char(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::string with_position(std::string_view message, std::uint64_t line, std::uint64_t column) {
  std::string out;
  out.reserve(message.size() + 40);
  out += message;
  out += " (line ";
  out += std::to_string(line);
  out += ", column ";
  out += std::to_string(column);
  out += ')';
  return out;
}

EngineError value_error_at(std::string_view message, std::uint64_t line, std::uint64_t column) {
  return EngineError::value(with_position(message, line, column));
}

YamlPosition TextCursor::at(std::size_t char_index) {
  move_to(char_index);
  return {line_, index_ - line_start_ + 1};
}

std::size_t TextCursor::byte_of(std::size_t char_index) {
  move_to(char_index);
  return byte_;
}

void TextCursor::move_to(std::size_t char_index) {
  if (char_index > index_) {
    forward(char_index);
  } else if (char_index < index_) {
    backward(char_index);
  }
}

// Stops at the end of the text: an index past it stands on the end.
void TextCursor::forward(std::size_t char_index) {
  const char* data = text_.data();
  if (ascii_) {
    std::size_t end = char_index < text_.size() ? char_index : text_.size();
    std::size_t from = byte_;
    while (const void* nl = std::memchr(data + from, '\n', end - from)) {
      ++line_;
      from = static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
      line_start_ = from;
    }
    byte_ = index_ = end;
    return;
  }
  while (index_ < char_index && byte_ < text_.size()) {
    if (data[byte_] == '\n') {
      ++line_;
      line_start_ = index_ + 1;
    }
    do {
      ++byte_;
    } while (byte_ < text_.size() && !starts_char(data[byte_]));
    ++index_;
  }
}

void TextCursor::backward(std::size_t char_index) {
  const char* data = text_.data();
  bool left_line = false;
  while (index_ > char_index) {
    do {
      --byte_;
    } while (byte_ > 0 && !starts_char(data[byte_]));
    --index_;
    if (data[byte_] == '\n') {
      --line_;
      left_line = true;
    }
  }
  if (!left_line) return;
  std::size_t from = byte_;
  std::size_t before = 0;
  while (from > 0 && data[from - 1] != '\n') {
    --from;
    if (starts_char(data[from])) ++before;
  }
  line_start_ = index_ - before;
}

bool is_ascii(std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i) {
    if (p[i] & 0x80) return false;
  }
  return true;
}

std::string_view char_at(std::string_view text, std::size_t byte_offset) {
  if (byte_offset >= text.size()) return {};
  std::size_t end = byte_offset + 1;
  while (end < text.size() && !starts_char(text[end])) ++end;
  return text.substr(byte_offset, end - byte_offset);
}

std::size_t char_index_of_byte(std::string_view text, std::size_t byte_offset) {
  std::size_t end = byte_offset < text.size() ? byte_offset : text.size();
  std::size_t count = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (starts_char(text[i])) ++count;
  }
  return count;
}

}  // namespace brevink
