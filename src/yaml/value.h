// The value tree of a YAML document: nodes holding one of eight kinds of value,
// each with the position where it starts. Nodes repeated through aliases are
// the very same node, so the tree is a directed acyclic graph. Everything lives
// in the document's arena and is immutable once the document is returned.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "yaml/arena.h"

namespace brevink {

enum class YamlZone : std::uint32_t { Utc = 0, FixedOffset = 1, Naive = 2, DateOnly = 3 };

// A date, or a date and time of day with its zone. For DateOnly only year,
// month and day are meaningful; `offset` only for FixedOffset.
struct YamlTimestamp {
  YamlZone zone = YamlZone::DateOnly;
  std::int32_t offset = 0;  // minutes east of UTC, -1439 to 1439
  std::uint32_t microsecond = 0;
  std::uint8_t hour = 0, minute = 0, second = 0;
  std::uint16_t year = 1;
  std::uint8_t month = 1, day = 1;
};

// An integer literal: its value when it fits in a signed 128-bit integer, and
// always its cleaned text (no underscores, no trailing line feed, sign kept).
struct YamlInt {
  std::uint64_t low = 0;  // the value's low 64 bits
  std::int64_t high = 0;  // its high 64 bits, signed
  bool fits = false;
  std::string_view text;

  static YamlInt of(__int128 value, std::string_view text) {
    return {static_cast<std::uint64_t>(value), static_cast<std::int64_t>(value >> 64), true, text};
  }
  static YamlInt too_large(std::string_view text) { return {0, 0, false, text}; }
  __int128 value() const { return static_cast<__int128>((static_cast<unsigned __int128>(high) << 64) | low); }
};

struct YamlNode;

struct YamlNull {};
struct YamlSequence {
  std::span<const YamlNode* const> items;
};
struct YamlPair {
  const YamlNode* key;
  const YamlNode* value;
};
struct YamlMapping {
  std::span<const YamlPair> pairs;  // document order, no two keys equal
};

// The alternatives in this order; YamlKind names them by index.
using YamlValue =
    std::variant<std::string_view, YamlNull, bool, YamlInt, double, YamlTimestamp, YamlSequence, YamlMapping>;

enum class YamlKind : std::uint8_t {
  Str = 0,
  Null = 1,
  Bool = 2,
  Int = 3,
  Float = 4,
  Timestamp = 5,
  Sequence = 6,
  Mapping = 7,
};

struct YamlNode {
  YamlValue value;
  std::uint64_t line = 0;    // 1-based
  std::uint64_t column = 0;  // 1-based, in characters
  // How many places of the tree hold this node (an item, a key, a value, the
  // root). A node under a value that a repeated mapping key replaced may count
  // one holder too many; that only makes a converter remember it needlessly.
  std::uint64_t holders = 0;

  YamlKind kind() const { return static_cast<YamlKind>(value.index()); }
  // Held in more than one place because of aliases: a converter should make one
  // host object for it and hand that same object to every holder.
  bool shared() const { return holders > 1; }
};

// The result of loading a text: the root node, or none when the text holds no
// document. Owns every node of the tree.
class YamlDocument {
 public:
  YamlDocument(std::unique_ptr<YamlArena> arena, const YamlNode* root, bool ascii_texts)
      : arena_(std::move(arena)), root_(root), ascii_texts_(ascii_texts) {}
  YamlDocument(YamlDocument&& other) noexcept
      : arena_(std::move(other.arena_)),
        root_(std::exchange(other.root_, nullptr)),
        ascii_texts_(other.ascii_texts_) {}
  YamlDocument& operator=(YamlDocument&& other) noexcept {
    arena_ = std::move(other.arena_);
    root_ = std::exchange(other.root_, nullptr);
    ascii_texts_ = other.ascii_texts_;
    return *this;
  }

  const YamlNode* root() const { return root_; }
  // Every str of the tree is ASCII, so a converter may copy the bytes as they
  // are instead of decoding them.
  bool ascii_texts() const { return ascii_texts_; }

 private:
  std::unique_ptr<YamlArena> arena_;
  const YamlNode* root_ = nullptr;
  bool ascii_texts_ = false;
};

}  // namespace brevink
