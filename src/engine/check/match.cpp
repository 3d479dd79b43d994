#include "engine/check/match.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/check/permission_compare.h"

namespace brevink {
namespace {

bool has_newline(std::string_view text) { return std::memchr(text.data(), '\n', text.size()) != nullptr; }

// Reached positions of the glob, one flag per pattern position.
using Flags = std::vector<std::uint8_t>;

void close_over_stars(std::string_view pattern, Flags& reached) {
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    if (reached[k] && pattern[k] == '*') reached[k + 1] = 1;
  }
}

// A set-of-positions simulation: linear in the value times the pattern, no
// backtracking. It runs over bytes: with both texts valid UTF-8, a literal can
// only line up with the value at a character boundary (a lead byte never occurs
// inside a character) and the newline is one byte, so the outcome is that of
// the same walk over code points, without decoding. A run of stars behaves as
// one star here, so the pattern is the role value itself.
bool glob_matches(std::string_view pattern, std::string_view value) {
  const std::size_t m = pattern.size();
  Flags reached(m + 1, 0);
  Flags next(m + 1, 0);
  reached[0] = 1;
  close_over_stars(pattern, reached);
  for (char c : value) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t k = 0; k < m; ++k) {
      if (!reached[k]) continue;
      if (pattern[k] == '*') {
        if (c != '\n') next[k] = any = true;
      } else if (pattern[k] == c) {
        next[k + 1] = any = true;
      }
    }
    if (!any) return false;
    close_over_stars(pattern, next);
    reached.swap(next);
  }
  return reached[m];
}

// The same walk with the positions as bits of one word, for patterns shorter
// than 64 bytes (nearly all role values): about ten times faster than the flag
// arrays, since each value byte only visits the reached literal positions.
bool short_glob_matches(std::string_view pattern, std::string_view value) {
  const std::size_t m = pattern.size();
  std::uint64_t stars = 0;
  for (std::size_t k = 0; k < m; ++k) {
    if (pattern[k] == '*') stars |= std::uint64_t{1} << k;
  }
  const auto close = [stars](std::uint64_t set) {
    for (std::uint64_t grown = set | ((set & stars) << 1); grown != set; grown = set | ((set & stars) << 1)) {
      set = grown;
    }
    return set;
  };
  std::uint64_t reached = close(1);
  for (char c : value) {
    std::uint64_t next = c == '\n' ? 0 : reached & stars;
    for (std::uint64_t literals = reached & ~stars & ~(std::uint64_t{1} << m); literals != 0;
         literals &= literals - 1) {
      const int k = __builtin_ctzll(literals);
      if (pattern[static_cast<std::size_t>(k)] == c) next |= std::uint64_t{1} << (k + 1);
    }
    if (next == 0) return false;
    reached = close(next);
  }
  return (reached >> m) & 1;
}

bool prefix_matches(std::string_view prefix, std::string_view value) {
  return value.starts_with(prefix) && !has_newline(value.substr(prefix.size()));
}

// Field `name` of `type`, or its field count when it has none.
std::size_t field_position(const ResourceType& type, std::string_view name) {
  const auto& fields = type.fields;
  const auto found = std::find_if(fields.begin(), fields.end(),
                                  [name](const FieldRule& field) { return field.name == name; });
  return static_cast<std::size_t>(found - fields.begin());
}

Result<bool> contains_same_type(const Resource& granting, const Resource& requested, RegexHost& regex) {
  const auto& role_values = *granting.values;
  const auto& values = *requested.values;
  for (std::size_t i = 0; i < granting.type->fields.size(); ++i) {
    BRV_TRY_ASSIGN(const bool matched, match_arg_value(*role_values[i], *values[i], regex));
    if (!matched) return false;
  }
  return true;
}

Result<bool> contains_by_field_name(const Resource& granting, const Resource& requested, RegexHost& regex) {
  const ResourceType& requested_type = *requested.type;
  for (std::size_t i = 0; i < granting.type->fields.size(); ++i) {
    const std::string& field = granting.type->fields[i].name;
    const std::size_t position = field_position(requested_type, field);
    if (position == requested_type.fields.size()) {
      return EngineError::attribute("'" + *requested_type.name + "' object has no attribute '" + field + "'");
    }
    BRV_TRY_ASSIGN(const bool matched,
                   match_arg_value(*(*granting.values)[i], *(*requested.values)[position], regex));
    if (!matched) return false;
  }
  return true;
}

// The same type on both sides: its values pair up by position.
Result<bool> grant_values_contain(const GrantBlock& block, const Grant& grant,
                                  const std::vector<SharedText>& values, RegexHost& regex) {
  const RoleValue* role_value = block.values_of(grant);
  for (std::uint32_t i = 0; i < grant.value_count; ++i, ++role_value) {
    BRV_TRY_ASSIGN(const bool matched, match_role_value(*role_value, *values[i], regex));
    if (!matched) return false;
  }
  return true;
}

}  // namespace

std::string host_pattern(std::string_view role_value) {
  std::string pattern;
  pattern.reserve(role_value.size() + 8);
  for (const char& c : role_value) pattern += c == '*' ? std::string_view(".*") : std::string_view(&c, 1);
  return pattern;
}

Result<bool> match_role_value(const RoleValue& role_value, std::string_view value, RegexHost& regex) {
  const std::string_view text = role_value.text;
  switch (role_value.kind) {
    case RoleValueKind::Empty:
      return value.empty();
    case RoleValueKind::AnyLine:
      return !has_newline(value);
    case RoleValueKind::Literal:
      return text == value;
    case RoleValueKind::Prefix:
      return prefix_matches(text.substr(0, text.size() - 1), value);
    case RoleValueKind::Glob:
      return text.size() < 64 ? short_glob_matches(text, value) : glob_matches(text, value);
    case RoleValueKind::Regex:
      return regex.fullmatch(host_pattern(text), value);
  }
  return false;
}

Result<bool> match_arg_value(std::string_view role_value, std::string_view value, RegexHost& regex) {
  if (role_value == "*") return !has_newline(value);
  return match_role_value(classify_role_value(role_value), value, regex);
}

Result<bool> resource_contains(const Resource& granting, const Resource& requested, RegexHost& regex) {
  if (*granting.type->name != *requested.type->name) return false;
  if (granting.type == requested.type) return contains_same_type(granting, requested, regex);
  return contains_by_field_name(granting, requested, regex);
}

Result<bool> role_grants(const Role& role, const Permission& requested, RegexHost& regex) {
  const auto entry = role.index.find(std::string_view(*requested.resource_name));
  if (entry == role.index.end()) return false;
  const Resource& resource = requested.resource;
  const GrantBlock& block = role.grant_block();
  const std::span<const Grant> grants = block.grants();
  for (const std::uint32_t position : entry->second) {
    if (position >= grants.size()) continue;
    const Grant& grant = grants[position];
    if (!action_set_contains(grant.actions, requested.actions)) continue;
    // The index filed it under the requested name; another record of that
    // name, or another type, takes the full test.
    if (grant.type != resource.type.get()) {
      BRV_TRY_ASSIGN(const bool contained,
                     resource_contains(role.permissions[position].resource, resource, regex));
      if (contained) return true;
      continue;
    }
    BRV_TRY_ASSIGN(const bool contained, grant_values_contain(block, grant, *resource.values, regex));
    if (contained) return true;
  }
  return false;
}

}  // namespace brevink
