// A role's argument value read once for matching: which native path decides
// it is fixed by the value alone, so a built role classifies each of its
// values when it is made and every grant test skips the scan.
#pragma once

#include <cstdint>
#include <string_view>

namespace brevink {

enum class RoleValueKind : std::uint8_t {
  // Admits only the empty value.
  Empty,
  // Only stars: admits any value without a newline.
  AnyLine,
  // No star and no regular-expression character: admits itself.
  Literal,
  // One star, at the end: admits the text before it followed by a line.
  Prefix,
  // Stars elsewhere, no regular-expression character.
  Glob,
  // Holds a regular-expression character: decided by the host.
  Regex,
};

struct RoleValue {
  std::string_view text;
  RoleValueKind kind;
};

RoleValue classify_role_value(std::string_view role_value);

}  // namespace brevink
