// The engine's single error value. Engine code never raises: it returns one of
// these, and the binding turns it into a host exception once, at the boundary.
//
// Every Result<T> holds one of these inline, the matcher's hot Result<bool>
// included, so the error is one word: the kinds that carry nothing keep their
// kind in that word and allocate nothing, and the others point to their
// payload on the heap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/host_ref.h"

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
  // Not an error for the user: the input cannot be represented as engine
  // values, and the caller hands the whole call to the package.
  LegacyFallback = 15,
};

using TextPairs = std::vector<std::pair<std::string, std::string>>;

// Which message a Type error carries. Most carry their text as it is; the
// keyword clashes of a role build name the host's build() methods, so the
// engine says which clash it met (and the keyword, as the error's text) and
// the binding's table writes the message.
enum class TypeMessage : std::uint8_t {
  Text = 0,
  // "actions" given to PermissionDefinition.build() twice.
  PermissionBuildActions = 1,
  // "self" given to PermissionDefinition.build().
  PermissionBuildSelf = 2,
  // "self" given to RoleDefinition.build().
  RoleBuildSelf = 3,
  // The keyword (the error's text) given to RoleDefinition.build() twice.
  RoleBuildKeyword = 4,
};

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
  static EngineError type(TypeMessage message, std::string keyword = {}) {
    EngineError e = with_text(ErrorKind::Type, std::move(keyword));
    e.payload()->type_message = message;
    return e;
  }
  static EngineError attribute(std::string message) {
    return with_text(ErrorKind::Attribute, std::move(message));
  }
  static EngineError recursion() { return EngineError(ErrorKind::Recursion); }
  static EngineError unpack(std::vector<std::string> parts) {
    EngineError e = carrying(ErrorKind::Unpack);
    e.payload()->texts = std::move(parts);
    return e;
  }
  // `offenders` sorted by bytes and distinct.
  static EngineError actions_not_allowed(std::vector<std::string> offenders, std::string resource_name) {
    EngineError e = with_text(ErrorKind::ActionsNotAllowed, std::move(resource_name));
    e.payload()->texts = std::move(offenders);
    return e;
  }
  static EngineError invalid_resource_value(std::shared_ptr<const ResourceType> type, TextPairs kwargs) {
    EngineError e = carrying(ErrorKind::InvalidResourceValue);
    e.payload()->resource_type = std::move(type);
    e.payload()->pairs = std::move(kwargs);
    return e;
  }
  static EngineError invalid_permission(std::vector<std::string> actions,
                                        std::shared_ptr<const Resource> resource, std::string resource_name) {
    EngineError e = with_text(ErrorKind::InvalidPermission, std::move(resource_name));
    e.payload()->texts = std::move(actions);
    e.payload()->resource = std::move(resource);
    return e;
  }
  static EngineError yaml(std::string message, std::uint64_t line, std::uint64_t column) {
    EngineError e = with_text(ErrorKind::Yaml, std::move(message));
    e.payload()->line = line;
    e.payload()->column = column;
    return e;
  }
  static EngineError regex(std::string message) { return with_text(ErrorKind::Regex, std::move(message)); }
  // A host exception caught on the way; re-raised unchanged at the boundary.
  static EngineError host(HostRef exception) {
    EngineError e = carrying(ErrorKind::Host);
    e.payload()->host = std::move(exception);
    return e;
  }
  // The input cannot be represented as engine values: the caller hands the call
  // to the package's pure implementation.
  static EngineError legacy_fallback() { return EngineError(ErrorKind::LegacyFallback); }

  EngineError(EngineError&& other) noexcept : bits_(std::exchange(other.bits_, tagged(other.kind()))) {}
  EngineError& operator=(EngineError&& other) noexcept {
    if (this != &other) {
      drop();
      bits_ = std::exchange(other.bits_, tagged(other.kind()));
    }
    return *this;
  }
  EngineError(const EngineError&) = delete;
  EngineError& operator=(const EngineError&) = delete;
  ~EngineError() { drop(); }

  ErrorKind kind() const { return payload() ? payload()->kind : static_cast<ErrorKind>(bits_ >> 1); }
  bool is_legacy_fallback() const { return kind() == ErrorKind::LegacyFallback; }

  // Message text (Value, Key, Type, Attribute, Yaml, Regex; a Type error with
  // a message of the binding's table: the keyword it names), the quoted
  // permission (MissingClosingBrace) or the resource name (ActionsNotAllowed,
  // InvalidPermission).
  const std::string& text() const { return contents().text; }
  // Split parts (Unpack), offenders (ActionsNotAllowed) or action names (InvalidPermission).
  const std::vector<std::string>& texts() const { return contents().texts; }
  const TextPairs& pairs() const { return contents().pairs; }
  const std::shared_ptr<const ResourceType>& resource_type() const { return contents().resource_type; }
  const std::shared_ptr<const Resource>& resource() const { return contents().resource; }
  std::uint64_t line() const { return contents().line; }
  // Text unless a Type error names a message of the binding's table.
  TypeMessage type_message() const { return contents().type_message; }
  std::uint64_t column() const { return contents().column; }
  // Empty unless the kind is Host.
  HostRef& host_exception() { return owned_payload().host; }

  // Notes added to the host exception when it is raised (for example which
  // argument was being converted).
  EngineError&& with_note(std::string note) && {
    owned_payload().notes.push_back(std::move(note));
    return std::move(*this);
  }
  const std::vector<std::string>& notes() const { return contents().notes; }

 private:
  struct Payload {
    ErrorKind kind;
    std::string text;
    std::vector<std::string> texts;
    TextPairs pairs;
    std::shared_ptr<const ResourceType> resource_type;
    std::shared_ptr<const Resource> resource;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    TypeMessage type_message = TypeMessage::Text;
    HostRef host;
    std::vector<std::string> notes;
  };
  // A payload's address has its low bit clear, so a set low bit marks a word
  // that holds only a kind.
  static_assert(alignof(Payload) > 1);
  static constexpr std::uintptr_t kKindOnly = 1;

  static constexpr std::uintptr_t tagged(ErrorKind kind) {
    return (static_cast<std::uintptr_t>(kind) << 1) | kKindOnly;
  }
  explicit EngineError(ErrorKind kind) : bits_(tagged(kind)) {}
  static EngineError carrying(ErrorKind kind) {
    EngineError e(kind);
    e.owned_payload();
    return e;
  }
  static EngineError with_text(ErrorKind kind, std::string text) {
    EngineError e = carrying(kind);
    e.payload()->text = std::move(text);
    return e;
  }

  Payload* payload() const { return (bits_ & kKindOnly) ? nullptr : reinterpret_cast<Payload*>(bits_); }
  // What the accessors read: the payload, or an empty one for a kind that
  // carries nothing.
  const Payload& contents() const;
  // The payload, made on first need.
  Payload& owned_payload();
  void drop() { delete payload(); }

  std::uintptr_t bits_;
};

static_assert(sizeof(EngineError) == sizeof(void*), "an error is one word inside every Result");

}  // namespace brevink
