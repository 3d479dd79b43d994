#include "yaml/prescan.h"

#include <cstdint>
#include <cstring>

#include "yaml/position.h"

namespace brevink {

namespace {

enum class Offence { None, Tab, Directive, LineBreak, ByteOrderMark, Special };

// Decodes one UTF-8 sequence at `p` (at least one byte before `end`). Returns
// its length, or 0 when the bytes are not a well-formed sequence.
std::size_t decode_utf8(const unsigned char* p, const unsigned char* end, std::uint32_t& cp) {
  unsigned char c = p[0];
  std::size_t len;
  std::uint32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

Offence classify_non_ascii(std::uint32_t cp) {
  if (cp == 0x85 || cp == 0x2028 || cp == 0x2029) return Offence::LineBreak;
  if (cp == 0xFEFF) return Offence::ByteOrderMark;
  bool printable = (cp >= 0xA0 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
  return printable ? Offence::None : Offence::Special;
}

EngineError offence_error(Offence offence, YamlPosition at) {
  switch (offence) {
    case Offence::Tab:
      return EngineError::yaml("found character '\\t' that cannot start any token", at.line, at.column);
    case Offence::Directive:
      return value_error_at("YAML directives are not supported", at.line, at.column);
    case Offence::LineBreak:
      return value_error_at("YAML 1.1 line break characters (U+0085, U+2028, U+2029) are not supported",
                            at.line, at.column);
    case Offence::ByteOrderMark:
      return value_error_at("a byte order mark is only supported at the start", at.line, at.column);
    case Offence::None:
    case Offence::Special:
      break;
  }
  return EngineError::yaml("special characters are not allowed", at.line, at.column);
}

// The position of the character at `byte_offset`; only errors need it, so the
// scan itself keeps no line or column.
YamlPosition position_of_byte(std::string_view text, std::size_t byte_offset) {
  TextCursor cursor(text, false);
  return cursor.at(char_index_of_byte(text, byte_offset));
}

// Whether the eight bytes at `p` need no closer look: each is printable ASCII
// other than "%", or a line feed or carriage return. Most of a YAML text is,
// so the scan mostly moves a word at a time. Every byte is below 0x80 once the
// first test passes, so no addition below carries into the next byte.
bool plain_ascii_word(const unsigned char* p) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  auto repeated = [](unsigned char c) { return 0x0101010101010101ull * c; };
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if (w & kHigh) return false;
  std::uint64_t printable = (w + repeated(0x60)) & ~(w + repeated(0x01)) & kHigh;  // 0x20..0x7E
  std::uint64_t not_percent = ((w ^ repeated('%')) + kLow7) & kHigh;
  std::uint64_t line_feed = ~((w ^ repeated('\n')) + kLow7) & kHigh;
  std::uint64_t carriage_return = ~((w ^ repeated('\r')) + kLow7) & kHigh;
  return ((printable & not_percent) | line_feed | carriage_return) == kHigh;
}

// The offence of the character at `p`, setting `width` to its length in bytes.
Offence classify(const unsigned char* p, const unsigned char* begin, const unsigned char* end,
                 std::size_t& width, PrescanInfo& info) {
  unsigned char c = *p;
  if (c >= 0x20 && c < 0x7F) {
    return c == '%' && (p == begin || p[-1] == '\n') ? Offence::Directive : Offence::None;
  }
  if (c < 0x80) {
    if (c == '\t') return Offence::Tab;
    return c == '\n' || c == '\r' ? Offence::None : Offence::Special;
  }
  info.ascii = false;
  std::uint32_t cp = 0;
  width = decode_utf8(p, end, cp);
  return width == 0 ? Offence::Special : classify_non_ascii(cp);
}

}  // namespace

Result<PrescanInfo> prescan_text(std::string_view text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  PrescanInfo info;
  for (const unsigned char* p = begin; p < end;) {
    if (end - p >= 8 && plain_ascii_word(p)) {
      p += 8;
      continue;
    }
    // Character by character up to the end of the word that was not plain.
    const unsigned char* stop = end - p >= 8 ? p + 8 : end;
    while (p < stop) {
      std::size_t width = 1;
      Offence offence = classify(p, begin, end, width, info);
      if (offence != Offence::None) {
        return offence_error(offence, position_of_byte(text, static_cast<std::size_t>(p - begin)));
      }
      p += width;
    }
  }
  return info;
}

}  // namespace brevink
