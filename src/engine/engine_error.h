// The engine's single error value. Engine code never raises: it returns one of
// these, and the binding turns it into a host exception once, at the boundary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/host_ref.h"

namespace brevink {

struct ResourceType;
struct Resource;

enum class ErrorKind : std::uint8_t {
  InsufficientRights = 0,
  Value = 1,
  MissingClosingBrace = 2,
  Key = 3,
  Assertion = 4,
  Type = 5,
  Attribute = 6,
  Recursion = 7,
  Unpack = 8,
  ActionsNotAllowed = 9,
  InvalidResourceValue = 10,
  InvalidPermission = 11,
  Yaml = 12,
  Regex = 13,
  Host = 14,
};

using TextPairs = std::vector<std::pair<std::string, std::string>>;

class EngineError {
 public:
  static EngineError insufficient_rights() { return EngineError(ErrorKind::InsufficientRights); }
  static EngineError value(std::string message) { return with_text(ErrorKind::Value, std::move(message)); }
  // `permission` is the permission text the message quotes.
  static EngineError missing_closing_brace(std::string permission) {
    return with_text(ErrorKind::MissingClosingBrace, std::move(permission));
  }
  static EngineError key(std::string message) { return with_text(ErrorKind::Key, std::move(message)); }
  static EngineError assertion() { return EngineError(ErrorKind::Assertion); }
  static EngineError type(std::string message) { return with_text(ErrorKind::Type, std::move(message)); }
  static EngineError attribute(std::string message) {
    return with_text(ErrorKind::Attribute, std::move(message));
  }
  static EngineError recursion() { return EngineError(ErrorKind::Recursion); }
  static EngineError unpack(std::vector<std::string> parts) {
    EngineError e(ErrorKind::Unpack);
    e.texts_ = std::move(parts);
    return e;
  }
  // `offenders` sorted by bytes and distinct.
  static EngineError actions_not_allowed(std::vector<std::string> offenders, std::string resource_name) {
    EngineError e = with_text(ErrorKind::ActionsNotAllowed, std::move(resource_name));
    e.texts_ = std::move(offenders);
    return e;
  }
  static EngineError invalid_resource_value(std::shared_ptr<const ResourceType> type, TextPairs kwargs) {
    EngineError e(ErrorKind::InvalidResourceValue);
    e.resource_type_ = std::move(type);
    e.pairs_ = std::move(kwargs);
    return e;
  }
  static EngineError invalid_permission(std::vector<std::string> actions,
                                        std::shared_ptr<const Resource> resource,
                                        std::string resource_name) {
    EngineError e = with_text(ErrorKind::InvalidPermission, std::move(resource_name));
    e.texts_ = std::move(actions);
    e.resource_ = std::move(resource);
    return e;
  }
  static EngineError yaml(std::string message, std::uint64_t line, std::uint64_t column) {
    EngineError e = with_text(ErrorKind::Yaml, std::move(message));
    e.line_ = line;
    e.column_ = column;
    return e;
  }
  static EngineError regex(std::string message) { return with_text(ErrorKind::Regex, std::move(message)); }
  // A host exception caught on the way; re-raised unchanged at the boundary.
  static EngineError host(HostRef exception) {
    EngineError e(ErrorKind::Host);
    e.host_ = std::move(exception);
    return e;
  }
  // The input cannot be represented as engine values: the caller hands the call
  // to the package's pure implementation.
  static EngineError legacy_fallback() { return EngineError(ErrorKind::Host); }

  ErrorKind kind() const { return kind_; }
  bool is_legacy_fallback() const { return kind_ == ErrorKind::Host && !host_; }

  // Message text (Value, Key, Type, Attribute, Yaml, Regex), the quoted
  // permission (MissingClosingBrace) or the resource name (ActionsNotAllowed,
  // InvalidPermission).
  const std::string& text() const { return text_; }
  // Split parts (Unpack), offenders (ActionsNotAllowed) or action names (InvalidPermission).
  const std::vector<std::string>& texts() const { return texts_; }
  const TextPairs& pairs() const { return pairs_; }
  const std::shared_ptr<const ResourceType>& resource_type() const { return resource_type_; }
  const std::shared_ptr<const Resource>& resource() const { return resource_; }
  std::uint64_t line() const { return line_; }
  std::uint64_t column() const { return column_; }
  HostRef& host_exception() { return host_; }

  // Notes added to the host exception when it is raised (for example which
  // argument was being converted).
  EngineError&& with_note(std::string note) && {
    notes_.push_back(std::move(note));
    return std::move(*this);
  }
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  explicit EngineError(ErrorKind kind) : kind_(kind) {}
  static EngineError with_text(ErrorKind kind, std::string text) {
    EngineError e(kind);
    e.text_ = std::move(text);
    return e;
  }

  ErrorKind kind_;
  std::string text_;
  std::vector<std::string> texts_;
  TextPairs pairs_;
  std::shared_ptr<const ResourceType> resource_type_;
  std::shared_ptr<const Resource> resource_;
  std::uint64_t line_ = 0;
  std::uint64_t column_ = 0;
  HostRef host_;
  std::vector<std::string> notes_;
};

}  // namespace brevink
