// Classifying a role's argument value once, when its role is built: the
// characters that make a value a regular expression, and the star patterns
// the grant test decides natively.
#include "engine/model/role_value.h"

#include <array>
#include <cstddef>

namespace brevink {
namespace {

constexpr std::string_view kRegexCharacters = "$()+.?[\\]^{|}";

constexpr std::array<bool, 256> make_regex_table() {
  std::array<bool, 256> table{};
  for (char c : kRegexCharacters) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> kIsRegexCharacter = make_regex_table();

struct Scan {
  std::size_t stars = 0;
  bool regex = false;
};

Scan scan_role_value(std::string_view role_value) {
  Scan scan;
  for (char c : role_value) {
    if (kIsRegexCharacter[static_cast<unsigned char>(c)]) {
      scan.regex = true;
      return scan;
    }
    if (c == '*') ++scan.stars;
  }
  return scan;
}

}  // namespace

RoleValue classify_role_value(std::string_view role_value) {
  if (role_value.empty()) return {role_value, RoleValueKind::Empty};
  const Scan scan = scan_role_value(role_value);
  if (scan.regex) return {role_value, RoleValueKind::Regex};
  if (scan.stars == 0) return {role_value, RoleValueKind::Literal};
  if (scan.stars == role_value.size()) return {role_value, RoleValueKind::AnyLine};
  if (scan.stars == 1 && role_value.back() == '*') return {role_value, RoleValueKind::Prefix};
  return {role_value, RoleValueKind::Glob};
}

}  // namespace brevink
