#include "core/parse.h"

#include <algorithm>
#include <cstddef>

#include <absl/container/flat_hash_set.h>

namespace brevink {
namespace {

constexpr std::string_view kBlockOpen = ",{";

// Unlike split_on_char, an empty text is one empty piece.
std::vector<std::string_view> split_all(std::string_view text, char separator) {
  if (text.empty()) return {text};
  return split_on_char(text, separator);
}

std::string_view before(std::string_view text, std::string_view separator) {
  return text.substr(0, text.find(separator));
}

std::vector<std::string> copies(const std::vector<std::string_view>& pieces) {
  return std::vector<std::string>(pieces.begin(), pieces.end());
}

Result<void> insert_block_item(std::string_view s, std::string_view item, ArgMap& args) {
  if (item.find('=') == std::string_view::npos) {
    return EngineError::value("Invalid argument format in '" + std::string(s) + "'. Expected key=value");
  }
  const std::vector<std::string_view> parts = split_on_char(item, '=');
  if (parts.size() != 2) return make_unpack_error(parts);
  args.insert_or_assign(std::string(py_strip(parts[0])), make_shared_text(py_strip(parts[1])));
  return {};
}

// Small clause lists are de-duplicated by scanning what was kept; a set keeps
// a long hostile list linear.
constexpr std::size_t kLinearDistinctLimit = 8;

std::vector<std::string> distinct(const std::vector<std::string_view>& pieces) {
  std::vector<std::string> kept;
  if (pieces.size() <= kLinearDistinctLimit) {
    for (std::string_view piece : pieces) {
      if (std::find(kept.begin(), kept.end(), piece) == kept.end()) kept.emplace_back(piece);
    }
    return kept;
  }
  absl::flat_hash_set<std::string_view> seen;
  for (std::string_view piece : pieces) {
    if (seen.insert(piece).second) kept.emplace_back(piece);
  }
  return kept;
}

template <class Text>
Result<std::vector<BodyClause>> parse_each(std::span<const Text> items) {
  std::vector<BodyClause> clauses;
  clauses.reserve(items.size());
  for (const Text& item : items) {
    BRV_TRY_ASSIGN(BodyClause clause, parse_body_clause(item));
    clauses.push_back(std::move(clause));
  }
  return clauses;
}

}  // namespace

std::vector<std::string_view> split_on_char(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  if (text.empty()) return pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) break;
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

EngineError make_unpack_error(std::span<const std::string_view> pieces) {
  return EngineError::unpack(std::vector<std::string>(pieces.begin(), pieces.end()));
}

Result<ArgMap> parse_argument_block(std::string_view s) {
  if (std::count(s.begin(), s.end(), '{') >= 2) {
    return EngineError::value("Invalid permission string '" + std::string(s) +
                              "'. Multiple argument blocks found");
  }
  const std::size_t open = s.find(kBlockOpen);
  if (open == std::string_view::npos) return ArgMap{};
  const std::size_t body_start = open + kBlockOpen.size();
  if (body_start == s.size() || s.back() != '}') return EngineError::missing_closing_brace(std::string(s));
  const std::string_view body = s.substr(body_start, s.size() - 1 - body_start);
  ArgMap args;
  for (std::string_view item : split_on_char(body, ',')) BRV_TRY(insert_block_item(s, item, args));
  return args;
}

Result<PermissionClause> parse_permission_clause(std::string_view clause) {
  const std::size_t colon = clause.find(':');
  const std::string_view actions = clause.substr(0, colon);
  const std::string_view resource = colon == std::string_view::npos ? std::string_view() : clause.substr(colon + 1);
  BRV_TRY_ASSIGN(ArgMap args, parse_argument_block(resource));
  const std::string_view head = before(resource, kBlockOpen);
  const std::size_t slash = head.find('/');
  PermissionClause parsed;
  parsed.actions = copies(split_on_char(actions, '+'));
  parsed.resource_name = std::string(head.substr(0, slash));
  if (slash != std::string_view::npos) parsed.resource_args = copies(split_on_char(head.substr(slash + 1), ','));
  parsed.args = std::move(args);
  return parsed;
}

Result<BodyClause> parse_body_clause(std::string_view clause) {
  if (clause.find(':') == std::string_view::npos) return BodyClause(BodySubRole{std::string(clause)});
  const std::vector<std::string_view> parts = split_on_char(clause, ':');
  if (parts.size() != 2) return make_unpack_error(parts);
  BRV_TRY_ASSIGN(ArgMap args, parse_argument_block(parts[1]));
  BodyPermission permission;
  permission.actions = distinct(split_all(parts[0], '+'));
  permission.resource_name = std::string(before(before(parts[1], "{"), "/"));
  permission.args = std::move(args);
  return BodyClause(std::move(permission));
}

Result<std::vector<BodyClause>> parse_role_body(std::span<const std::string_view> items) {
  return parse_each(items);
}

Result<std::vector<BodyClause>> parse_role_body(std::span<const std::string> items) {
  return parse_each(items);
}

}  // namespace brevink
