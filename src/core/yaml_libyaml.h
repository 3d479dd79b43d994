// Owning wrappers around libyaml's parser, token and event structs, so that
// every exit path frees what libyaml allocated.
#pragma once

#include <absl/strings/string_view.h>
#include <yaml.h>

#include <string_view>

namespace brevink {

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

class YamlToken {
 public:
  YamlToken() : token_{} {}
  YamlToken(const YamlToken&) = delete;
  YamlToken& operator=(const YamlToken&) = delete;
  ~YamlToken() { yaml_token_delete(&token_); }

  // The next token, or false at a scanner error.
  bool scan(YamlParser& parser) {
    yaml_token_delete(&token_);
    return yaml_parser_scan(parser.get(), &token_) != 0;
  }
  const yaml_token_t& operator*() const { return token_; }
  const yaml_token_t* operator->() const { return &token_; }

 private:
  yaml_token_t token_;
};

class YamlEvent {
 public:
  YamlEvent() : event_{} {}
  YamlEvent(const YamlEvent&) = delete;
  YamlEvent& operator=(const YamlEvent&) = delete;
  ~YamlEvent() { yaml_event_delete(&event_); }

  // The next event, or false at a scanner or parser error.
  bool parse(YamlParser& parser) {
    yaml_event_delete(&event_);
    return yaml_parser_parse(parser.get(), &event_) != 0;
  }
  const yaml_event_t& operator*() const { return event_; }
  const yaml_event_t* operator->() const { return &event_; }

 private:
  yaml_event_t event_;
};

inline std::string_view yaml_text(const yaml_char_t* text, std::size_t length) {
  return {reinterpret_cast<const char*>(text), length};
}

inline std::string_view yaml_text(const yaml_char_t* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Abseil's hash containers here take their own string_view for heterogeneous
// look-ups.
inline absl::string_view absl_view(std::string_view text) { return {text.data(), text.size()}; }

}  // namespace brevink
