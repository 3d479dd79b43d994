#include "engine/model/parse.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cstddef>
#include <functional>

#include "engine/base/text_hash.h"

namespace brevink {
namespace {

constexpr std::string_view kBlockOpen = ",{";

// The pieces as views or as copies; an empty text gives none.
template <class Piece>
std::vector<Piece> pieces_of(std::string_view text, char separator) {
  std::vector<Piece> out;
  if (text.empty()) return out;
  Pieces pieces(text, separator);
  for (std::string_view piece; pieces.next(piece);) out.emplace_back(piece);
  return out;
}

std::string_view before(std::string_view text, std::string_view separator) {
  return text.substr(0, text.find(separator));
}

// A map that keeps nothing: the block's grammar checked on its own.
struct BlockCheck {};

void put_arg(BlockCheck&, std::string_view, std::string_view) {}
void put_arg(ArgViews& args, std::string_view key, std::string_view value) {
  args.insert_or_assign(key, value);
}
void put_arg(ArgMap& args, std::string_view key, std::string_view value) {
  args.insert_or_assign(std::string(key), make_shared_text(value));
}

template <class Map>
Result<void> insert_block_item(std::string_view s, std::string_view item, Map& args) {
  const std::size_t equals = item.find('=');
  if (equals == std::string_view::npos) {
    return EngineError::value("Invalid argument format in '" + std::string(s) + "'. Expected key=value");
  }
  const std::string_view value = item.substr(equals + 1);
  if (value.find('=') != std::string_view::npos) return make_unpack_error(split_on_char(item, '='));
  put_arg(args, strip_argument_space(item.substr(0, equals)), strip_argument_space(value));
  return {};
}

// The block read straight into the map its caller keeps: views for callers
// that copy the parts out, owned texts for records.
template <class Map>
Result<Map> read_block(std::string_view s) {
  if (std::count(s.begin(), s.end(), '{') >= 2) {
    return EngineError::value("Invalid permission string '" + std::string(s) +
                              "'. Multiple argument blocks found");
  }
  const std::size_t open = s.find(kBlockOpen);
  if (open == std::string_view::npos) return Map{};
  const std::size_t body_start = open + kBlockOpen.size();
  if (body_start == s.size() || s.back() != '}') return EngineError::missing_closing_brace(std::string(s));
  const std::string_view body = s.substr(body_start, s.size() - 1 - body_start);
  Map args;
  if (body.empty()) return args;
  Pieces items(body, ',');
  for (std::string_view item; items.next(item);) BRV_TRY(insert_block_item(s, item, args));
  return args;
}

ArgMap owned_args(const ArgViews& views) {
  ArgMap args;
  args.reserve(views.size());
  for (const auto& [key, value] : views) args.emplace(std::string(key), make_shared_text(value));
  return args;
}

// Short action lists are de-duplicated by scanning what was kept; past that a
// set keeps a long hostile list linear. The set holds views into the kept
// texts, which never move: the list is reserved for every piece up front.
constexpr std::size_t kLinearDistinctLimit = 8;
using SeenPieces = absl::flat_hash_set<std::string_view, TextHash, std::equal_to<>>;

bool first_sight(std::string_view piece, const std::vector<std::string>& kept, SeenPieces& seen) {
  if (kept.size() < kLinearDistinctLimit) return std::find(kept.begin(), kept.end(), piece) == kept.end();
  if (seen.empty()) seen.insert(kept.begin(), kept.end());
  return seen.insert(piece).second;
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
  return pieces_of<std::string_view>(text, separator);
}

std::vector<std::string> distinct_pieces(std::string_view text, char separator) {
  std::vector<std::string> kept;
  kept.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), separator)) + 1);
  SeenPieces seen;
  Pieces pieces(text, separator);
  for (std::string_view piece; pieces.next(piece);) {
    if (first_sight(piece, kept, seen)) kept.emplace_back(piece);
  }
  return kept;
}

EngineError make_unpack_error(std::span<const std::string_view> pieces) {
  return EngineError::unpack(std::vector<std::string>(pieces.begin(), pieces.end()));
}

Result<ArgViews> read_argument_block(std::string_view s) { return read_block<ArgViews>(s); }

Result<ArgMap> parse_argument_block(std::string_view s) { return read_block<ArgMap>(s); }

Result<PermissionClauseView> read_permission_clause(std::string_view clause) {
  const std::size_t colon = clause.find(':');
  PermissionClauseView view;
  view.actions_text = clause.substr(0, colon);
  const std::string_view resource = colon == std::string_view::npos ? kNoText : clause.substr(colon + 1);
  BRV_TRY_ASSIGN(view.args, read_argument_block(resource));
  const std::string_view head = before(resource, kBlockOpen);
  const std::size_t slash = head.find('/');
  view.resource_name = head.substr(0, slash);
  if (slash != std::string_view::npos) view.resource_args_text = head.substr(slash + 1);
  return view;
}

Result<PermissionClause> parse_permission_clause(std::string_view clause) {
  BRV_TRY_ASSIGN(PermissionClauseView view, read_permission_clause(clause));
  PermissionClause parsed;
  parsed.actions = pieces_of<std::string>(view.actions_text, '+');
  parsed.resource_name = std::string(view.resource_name);
  parsed.resource_args = pieces_of<std::string>(view.resource_args_text, ',');
  parsed.args = owned_args(view.args);
  return parsed;
}

// Most clauses have one colon and no argument block: those are read without
// cutting the clause into a list or reading an empty block.
Result<BodyClauseView> read_body_clause(std::string_view clause) {
  const std::size_t colon = clause.find(':');
  if (colon == std::string_view::npos) return BodyClauseView(BodySubRoleView{clause});
  const std::string_view resource = clause.substr(colon + 1);
  if (resource.find(':') != std::string_view::npos) return make_unpack_error(split_on_char(clause, ':'));
  BodyPermissionView permission{clause.substr(0, colon), before(before(resource, "{"), "/")};
  if (resource.find('{') != std::string_view::npos) {
    BRV_TRY(read_block<BlockCheck>(resource));
    permission.block_text = resource;
  }
  return BodyClauseView(permission);
}

ArgMap body_clause_args(const BodyPermissionView& clause) {
  if (clause.block_text.empty()) return {};
  Result<ArgMap> args = read_block<ArgMap>(clause.block_text);
  return args.ok() ? std::move(args).value() : ArgMap{};
}

Result<BodyClause> parse_body_clause(std::string_view clause) {
  BRV_TRY_ASSIGN(BodyClauseView view, read_body_clause(clause));
  if (const auto* sub_role = std::get_if<BodySubRoleView>(&view)) {
    return BodyClause(BodySubRole{std::string(sub_role->name)});
  }
  const auto& permission = std::get<BodyPermissionView>(view);
  return BodyClause(BodyPermission{distinct_pieces(permission.actions_text, '+'),
                                   std::string(permission.resource_name), body_clause_args(permission)});
}

Result<std::vector<BodyClause>> parse_role_body(std::span<const std::string_view> items) {
  return parse_each(items);
}

Result<std::vector<BodyClause>> parse_role_body(std::span<const std::string> items) {
  return parse_each(items);
}

Result<void> read_role_body(std::span<const std::string_view> items, std::vector<BodyClauseView>& out) {
  for (std::string_view item : items) {
    BRV_TRY_ASSIGN(BodyClauseView clause, read_body_clause(item));
    out.push_back(std::move(clause));
  }
  return {};
}

}  // namespace brevink
