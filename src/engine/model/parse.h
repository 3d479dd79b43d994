// The three small text grammars: permission clauses (r+w:jobs/acme,eu,{team=core}),
// role-body clauses (a permission clause or a sub-role name) and the key=value
// block that may end a resource part. Separators are ASCII and found bytewise;
// nothing is trimmed but the keys and values of the block.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/base/arg_map.h"
#include "engine/base/engine_error.h"
#include "engine/base/result.h"

namespace brevink {

struct PermissionClause {
  // As written: repeats and empty names kept.
  std::vector<std::string> actions;
  std::string resource_name;
  std::vector<std::string> resource_args;
  ArgMap args;
};

// A permission clause read in place: every part is a view into the clause, so
// callers that only copy the parts out (the host dicts) allocate nothing here.
// An absent part is an empty view that still points somewhere (never a null
// pointer): the parts reach memcmp and memchr, which take none even for zero
// bytes.
using ArgViews = OrderedMap<std::string_view, std::string_view>;

inline constexpr std::string_view kNoText = "";

struct PermissionClauseView {
  // Cut at "+" for the action names; an empty text holds none.
  std::string_view actions_text = kNoText;
  std::string_view resource_name = kNoText;
  // Cut at "," for the resource arguments; an empty text holds none.
  std::string_view resource_args_text = kNoText;
  ArgViews args;
};

struct BodyPermission {
  // Distinct, in order of first occurrence.
  std::vector<std::string> actions;
  std::string resource_name;
  ArgMap args;
};

struct BodySubRole {
  // The whole clause, unchanged (arguments after a "/" included).
  std::string name;
};

using BodyClause = std::variant<BodyPermission, BodySubRole>;

// A body clause read in place, for a walk that keeps the clause texts alive
// while it runs. The argument block is checked here but read into its map
// only when the clause is used, so the view stays a few plain texts.
struct BodyPermissionView {
  // Cut at "+" for the action names; repeats are not removed here.
  std::string_view actions_text = kNoText;
  std::string_view resource_name = kNoText;
  // The resource part when it holds a "{", else empty.
  std::string_view block_text = kNoText;
};

struct BodySubRoleView {
  std::string_view name;
};

using BodyClauseView = std::variant<BodyPermissionView, BodySubRoleView>;

// Steps through the pieces of a text cut at a separator, empty pieces
// included. An empty text is one empty piece: readers for which an empty text
// holds no pieces test for it first. Readers take the pieces where they belong,
// without a list in between.
class Pieces {
 public:
  Pieces(std::string_view text, char separator) : rest_(text), separator_(separator) {}

  bool next(std::string_view& piece) {
    if (done_) return false;
    const std::size_t end = rest_.find(separator_);
    piece = rest_.substr(0, end);
    if (end == std::string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(end + 1);
    }
    return true;
  }

 private:
  std::string_view rest_;
  char separator_;
  bool done_ = false;
};

// Every piece, empty ones included; an empty text gives no pieces.
std::vector<std::string_view> split_on_char(std::string_view text, char separator);

// The pieces without repeats, in order of first occurrence. Every piece counts
// here, so an empty text gives one empty piece.
std::vector<std::string> distinct_pieces(std::string_view text, char separator);

// The space around an argument's name and value in an argument block, which
// the grammar drops: the Unicode White_Space code points plus U+001C to
// U+001F (what the host's str.strip() strips), decoded from UTF-8.
std::string_view strip_argument_space(std::string_view text);

// Strips the Unicode White_Space code points alone, decoded from UTF-8.
std::string_view strip_white_space(std::string_view text);

// The map of the ",{key=value,...}" block that ends `s`; empty without one.
Result<ArgMap> parse_argument_block(std::string_view s);
Result<ArgViews> read_argument_block(std::string_view s);

EngineError make_unpack_error(std::span<const std::string_view> pieces);

Result<PermissionClause> parse_permission_clause(std::string_view clause);
Result<PermissionClauseView> read_permission_clause(std::string_view clause);

Result<BodyClause> parse_body_clause(std::string_view clause);
Result<BodyClauseView> read_body_clause(std::string_view clause);
// The clause's fixed key=value map; its block has passed its check already.
ArgMap body_clause_args(const BodyPermissionView& clause);

// One clause per item, in order, or the first clause's error.
Result<std::vector<BodyClause>> parse_role_body(std::span<const std::string_view> items);
Result<std::vector<BodyClause>> parse_role_body(std::span<const std::string> items);
// Appends to `out`, so that one list can serve a whole walk.
Result<void> read_role_body(std::span<const std::string_view> items, std::vector<BodyClauseView>& out);

}  // namespace brevink
