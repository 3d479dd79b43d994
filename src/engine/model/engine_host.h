// What the engine asks of its host while it evaluates: definitions by name, the
// entries of a token's roles claim, and a full regular-expression match. The
// binding implements these over the interpreter; tests implement them in memory.
// Each is a separate interface so that a caller supplies only what the
// operation it calls needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/model/definitions.h"
#include "engine/base/engine_error.h"
#include "engine/base/result.h"

namespace brevink {

class RegexHost {
 public:
  // Whether `pattern`, in the host's regular-expression syntax, matches the
  // whole of `value`; an error when the host cannot compile or run it.
  virtual Result<bool> fullmatch(std::string_view pattern, std::string_view value) = 0;

 protected:
  ~RegexHost() = default;
};

class ResourceLookup {
 public:
  // The record held under `name`; null when the name is absent.
  virtual Result<std::shared_ptr<const ResourceDefinition>> lookup_resource_definition(
      std::string_view name) = 0;

 protected:
  ~ResourceLookup() = default;
};

class RoleLookup {
 public:
  // The record held under `name`; null when the name is absent.
  virtual Result<RoleDefinitionRef> lookup_role_definition(std::string_view name) = 0;

 protected:
  ~RoleLookup() = default;
};

// One entry of a collected roles claim.
struct ClaimEntry {
  enum class Kind : std::uint8_t {
    // A role string, valid while the claim lives.
    Text,
    // A string the host cannot encode; `known` tells whether its role name,
    // as the host computes it, names a known role.
    Unencodable,
    // An error the caller must report.
    Fatal,
  };

  static ClaimEntry text_entry(std::string_view text) { return ClaimEntry{Kind::Text, text, false, {}}; }
  static ClaimEntry unencodable(EngineError encoding_error, bool known) {
    return ClaimEntry{Kind::Unencodable, {}, known, std::move(encoding_error)};
  }
  static ClaimEntry fatal(EngineError error) { return ClaimEntry{Kind::Fatal, {}, false, std::move(error)}; }

  Kind kind;
  std::string_view text;
  bool known;
  // Set for Unencodable and Fatal.
  std::optional<EngineError> error;
};

class ClaimReader {
 public:
  virtual std::size_t claim_size() = 0;
  virtual ClaimEntry token_role_at(std::size_t index) = 0;

 protected:
  ~ClaimReader() = default;
};

}  // namespace brevink
