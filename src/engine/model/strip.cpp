// The Unicode White_Space code points in UTF-8: U+0009-U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and
// U+3000; and the host's str.strip() set, which adds U+001C-U+001F.
#include <cstddef>

#include "engine/model/parse.h"

namespace brevink {
namespace {

using Byte = unsigned char;

// Whether the information separators U+001C to U+001F count as space.
enum class Separators : bool { Excluded, Included };

bool is_ascii_space(Byte b, Separators separators) {
  if (b >= 0x1C && b <= 0x1F) return separators == Separators::Included;
  return (b >= 0x09 && b <= 0x0D) || b == 0x20;
}

bool is_two_byte_space(Byte b0, Byte b1) { return b0 == 0xC2 && (b1 == 0x85 || b1 == 0xA0); }

bool is_three_byte_space(Byte b0, Byte b1, Byte b2) {
  switch (b0) {
    case 0xE1:
      return b1 == 0x9A && b2 == 0x80;
    case 0xE2:
      if (b1 == 0x80) return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF;
      return b1 == 0x81 && b2 == 0x9F;
    case 0xE3:
      return b1 == 0x80 && b2 == 0x80;
    default:
      return false;
  }
}

Byte at(std::string_view s, std::size_t i) { return static_cast<Byte>(s[i]); }

// Bytes of the whitespace code point that begins `s`, or 0.
std::size_t leading_space(std::string_view s, Separators separators) {
  const std::size_t n = s.size();
  if (is_ascii_space(at(s, 0), separators)) return 1;
  if (n >= 2 && is_two_byte_space(at(s, 0), at(s, 1))) return 2;
  if (n >= 3 && is_three_byte_space(at(s, 0), at(s, 1), at(s, 2))) return 3;
  return 0;
}

// Bytes of the whitespace code point that ends `s`, or 0. A lead byte is
// never a continuation byte, so a match at the end is a whole code point.
std::size_t trailing_space(std::string_view s, Separators separators) {
  const std::size_t n = s.size();
  if (is_ascii_space(at(s, n - 1), separators)) return 1;
  if (n >= 2 && is_two_byte_space(at(s, n - 2), at(s, n - 1))) return 2;
  if (n >= 3 && is_three_byte_space(at(s, n - 3), at(s, n - 2), at(s, n - 1))) return 3;
  return 0;
}

std::string_view strip(std::string_view text, Separators separators) {
  while (!text.empty()) {
    const std::size_t width = leading_space(text, separators);
    if (width == 0) break;
    text.remove_prefix(width);
  }
  while (!text.empty()) {
    const std::size_t width = trailing_space(text, separators);
    if (width == 0) break;
    text.remove_suffix(width);
  }
  return text;
}

}  // namespace

std::string_view strip_argument_space(std::string_view text) { return strip(text, Separators::Included); }

std::string_view strip_white_space(std::string_view text) { return strip(text, Separators::Excluded); }

}  // namespace brevink
