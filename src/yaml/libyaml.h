// Owning wrappers around libyaml's parser, token and event structs, so that
// every exit path frees what libyaml allocated.
#pragma once

#include <yaml.h>

#include <string_view>

#include "engine/base/engine_error.h"

namespace brevink {

// The refusal for a failure of the reader itself rather than of the text
// (libyaml out of memory, an exception on the way).
inline EngineError yaml_parser_failed() {
  return EngineError::value("the YAML parser failed on this document");
}

class YamlParser {
 public:
  explicit YamlParser(std::string_view text) {
    ok_ = yaml_parser_initialize(&parser_) != 0;
    if (ok_) {
      yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size());
    }
  }
  YamlParser(const YamlParser&) = delete;
  YamlParser& operator=(const YamlParser&) = delete;
  ~YamlParser() {
    if (ok_) yaml_parser_delete(&parser_);
  }

  // False when libyaml could not allocate its buffers.
  bool ok() const { return ok_; }
  yaml_parser_t* get() { return &parser_; }

 private:
  yaml_parser_t parser_;
  bool ok_;
};

// One token or event of libyaml, freed before the next one is read into it
// and when it goes out of scope.
template <class Item, void (*Delete)(Item*), int (*Next)(yaml_parser_t*, Item*)>
class YamlItem {
 public:
  YamlItem() : item_{} {}
  YamlItem(const YamlItem&) = delete;
  YamlItem& operator=(const YamlItem&) = delete;
  ~YamlItem() { Delete(&item_); }

  // The next item, or false at a scanner or parser error.
  bool next(YamlParser& parser) {
    Delete(&item_);
    return Next(parser.get(), &item_) != 0;
  }
  const Item& operator*() const { return item_; }
  const Item* operator->() const { return &item_; }

 private:
  Item item_;
};

using YamlToken = YamlItem<yaml_token_t, yaml_token_delete, yaml_parser_scan>;
using YamlEvent = YamlItem<yaml_event_t, yaml_event_delete, yaml_parser_parse>;

inline std::string_view yaml_text(const yaml_char_t* text, std::size_t length) {
  return {reinterpret_cast<const char*>(text), length};
}

// An absent text (no anchor, no tag) is an empty literal, never a null view:
// views reach memcmp and hashing, which take no null pointer.
inline std::string_view yaml_text(const yaml_char_t* text) {
  return std::string_view(text ? reinterpret_cast<const char*>(text) : "");
}

}  // namespace brevink
