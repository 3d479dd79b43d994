// Fuzzes the small text grammars: permission clauses, role-body clauses, the
// key=value block, role signatures and the host-compatible strip. Beyond not
// crashing or reading past the input, every text is checked against what the
// grammar promises: the owning and the in-place readers agree, the parts hold
// none of the separators they were cut at, every view lies inside the text,
// and a parse written back out in canonical form parses to the same parts.
// Each line of a multi-line input is also read on its own, so the example
// definition files make useful seeds, and a few control bytes also stand for
// the multi-byte whitespace that random bytes seldom spell.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/model/parse.h"
#include "engine/model/role_args.h"

namespace {

using brevink::ArgMap;
using brevink::ArgViews;
using brevink::BodyClause;
using brevink::BodyPermission;
using brevink::BodySubRole;
using brevink::PermissionClause;
using brevink::Result;

void check(bool holds) {
  if (!holds) std::abort();
}

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool inside(std::string_view part, std::string_view text) {
  return part.empty() ||
         (part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size());
}

std::string joined(const std::vector<std::string>& pieces, char separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) out += separator;
    out += pieces[i];
  }
  return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs owned_pairs(const ArgMap& args) {
  Pairs out;
  for (const auto& [key, value] : args) out.emplace_back(key, *value);
  return out;
}

Pairs owned_pairs(const ArgViews& args) {
  Pairs out;
  for (const auto& [key, value] : args) out.emplace_back(key, value);
  return out;
}

// A block item's key and value are stripped and hold neither separator of the
// block; the block's one "{" is the only one in the resource part.
void check_block_items(const Pairs& args) {
  for (const auto& [key, value] : args) {
    for (std::string_view part : {std::string_view(key), std::string_view(value)}) {
      check(brevink::strip_argument_space(part) == part);
      check(!has(part, ",") && !has(part, "=") && !has(part, "{"));
    }
  }
}

// ",{k=v,...}", or nothing for an empty map.
std::string block_text(const Pairs& args) {
  if (args.empty()) return {};
  std::string out = ",{";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i != 0) out += ',';
    out += args[i].first + "=" + args[i].second;
  }
  return out + "}";
}

void check_argument_block(std::string_view text) {
  Result<ArgMap> owned = brevink::parse_argument_block(text);
  Result<ArgViews> views = brevink::read_argument_block(text);
  check(owned.ok() == views.ok());
  if (!owned.ok()) {
    check(owned.error().kind() == views.error().kind());
    return;
  }
  check(owned_pairs(owned.value()) == owned_pairs(views.value()));
  for (const auto& [key, value] : views.value()) check(inside(key, text) && inside(value, text));
  check_block_items(owned_pairs(views.value()));
}

// Separators the resource part may hold in place of the block: without two
// "{" and without ",{" nothing can fail.
void check_permission_failure(std::string_view text, const Result<PermissionClause>& parsed) {
  const std::string_view resource = has(text, ":") ? text.substr(text.find(':') + 1) : std::string_view();
  const bool blockless = std::count(resource.begin(), resource.end(), '{') < 2 && !has(resource, ",{");
  if (blockless) check(parsed.ok());
}

// The actions are all before the first ":"; the resource part starts with its
// name, then "/" and the arguments, and ends there or at its first ",{".
void check_permission_head(std::string_view text, const brevink::PermissionClauseView& view) {
  const std::size_t colon = text.find(':');
  check(view.actions_text == text.substr(0, colon));
  const std::string_view resource =
      colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  check(resource.substr(0, view.resource_name.size()) == view.resource_name);
  std::size_t head = view.resource_name.size();
  if (head < resource.size() && resource[head] == '/') {
    check(resource.substr(head + 1, view.resource_args_text.size()) == view.resource_args_text);
    head += 1 + view.resource_args_text.size();
  } else {
    check(view.resource_args_text.empty());
  }
  check(!has(resource.substr(0, head), ",{"));
  check(head == resource.size() || resource.substr(head).starts_with(",{"));
}

std::string permission_text(const PermissionClause& clause) {
  std::string out = joined(clause.actions, '+') + ":" + clause.resource_name;
  if (!clause.resource_args.empty()) out += "/" + joined(clause.resource_args, ',');
  return out + block_text(owned_pairs(clause.args));
}

bool same_clause(const PermissionClause& a, const PermissionClause& b) {
  return a.actions == b.actions && a.resource_name == b.resource_name && a.resource_args == b.resource_args &&
         owned_pairs(a.args) == owned_pairs(b.args);
}

void check_permission_clause(std::string_view text) {
  Result<PermissionClause> parsed = brevink::parse_permission_clause(text);
  Result<brevink::PermissionClauseView> view = brevink::read_permission_clause(text);
  check(parsed.ok() == view.ok());
  check_permission_failure(text, parsed);
  if (!parsed.ok()) {
    check(parsed.error().kind() == view.error().kind());
    return;
  }
  const PermissionClause& clause = parsed.value();
  const brevink::PermissionClauseView& in_place = view.value();
  check(inside(in_place.actions_text, text) && inside(in_place.resource_name, text) &&
        inside(in_place.resource_args_text, text));
  check_permission_head(text, in_place);
  check(in_place.resource_name == clause.resource_name &&
        owned_pairs(in_place.args) == owned_pairs(clause.args));
  check(brevink::split_on_char(in_place.actions_text, '+').size() == clause.actions.size());
  for (const std::string& action : clause.actions) check(!has(action, "+") && !has(action, ":"));
  check(!has(clause.resource_name, "/") && !has(clause.resource_name, ",{"));
  for (const std::string& arg : clause.resource_args) check(!has(arg, ","));
  check_block_items(owned_pairs(clause.args));

  const std::string written = permission_text(clause);
  Result<PermissionClause> again = brevink::parse_permission_clause(written);
  check(again.ok() && same_clause(again.value(), clause));
  check(permission_text(again.value()) == written);
}

// The name is cut at "{" and then at "/", so a "/" before the block keeps a
// name that ends in "," whole.
std::string body_text(const BodyClause& clause) {
  if (const auto* sub_role = std::get_if<BodySubRole>(&clause)) return sub_role->name;
  const auto& permission = std::get<BodyPermission>(clause);
  std::string out = joined(permission.actions, '+') + ":" + permission.resource_name;
  const Pairs args = owned_pairs(permission.args);
  if (!args.empty()) out += "/" + block_text(args);
  return out;
}

bool same_body_clause(const BodyClause& a, const BodyClause& b) {
  if (a.index() != b.index()) return false;
  if (const auto* sub_role = std::get_if<BodySubRole>(&a))
    return sub_role->name == std::get<BodySubRole>(b).name;
  const auto& x = std::get<BodyPermission>(a);
  const auto& y = std::get<BodyPermission>(b);
  return x.actions == y.actions && x.resource_name == y.resource_name &&
         owned_pairs(x.args) == owned_pairs(y.args);
}

void check_body_clause(std::string_view text) {
  Result<BodyClause> parsed = brevink::parse_body_clause(text);
  if (!has(text, ":")) {
    check(parsed.ok() && std::get<BodySubRole>(parsed.value()).name == text);
    return;
  }
  if (!parsed.ok()) return;
  const auto& permission = std::get<BodyPermission>(parsed.value());
  check(!permission.actions.empty());
  for (std::size_t i = 0; i < permission.actions.size(); ++i) {
    check(!has(permission.actions[i], "+"));
    check(std::find(permission.actions.begin(), permission.actions.begin() + i, permission.actions[i]) ==
          permission.actions.begin() + i);
  }
  for (char separator : {':', '{', '/'}) check(permission.resource_name.find(separator) == std::string::npos);
  // The name starts the resource part and ends at its first "{" or "/".
  const std::string_view resource = text.substr(text.find(':') + 1);
  check(resource.starts_with(permission.resource_name));
  const std::size_t end = permission.resource_name.size();
  check(end == resource.size() || resource[end] == '{' || resource[end] == '/');
  check_block_items(owned_pairs(permission.args));

  const std::string written = body_text(parsed.value());
  Result<BodyClause> again = brevink::parse_body_clause(written);
  check(again.ok() && same_body_clause(again.value(), parsed.value()));
}

// Declared argument lists: the distinct ones round-trip; the ones with a
// repeated name keep its first place and its later value.
const std::vector<std::vector<std::string>> kDeclared = {
    {}, {"org"}, {"org", "env"}, {"org", "env", "team"}, {"org", "org"}, {"org", "env", "org"}};

bool distinct(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (std::find(names.begin(), names.begin() + i, names[i]) != names.begin() + i) return false;
  }
  return true;
}

std::string signature_text(const brevink::RoleArgs& pairs) {
  if (pairs.empty()) return "role";
  std::string out = "role/";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i != 0) out += ',';
    out += pairs[i].second;
  }
  // "role/" alone carries no value: one empty value needs its comma.
  if (pairs.size() == 1 && pairs[0].second.empty()) out += ',';
  return out;
}

void check_signature(std::string_view text) {
  const std::size_t slash = text.find('/');
  const std::string_view values =
      slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
  const std::vector<std::string_view> pieces = brevink::split_on_char(values, ',');
  for (const std::vector<std::string>& names : kDeclared) {
    const brevink::RoleArgs pairs = brevink::zip_signature_args(names, text);
    check(pairs.size() <= names.size());
    for (const auto& [name, value] : pairs) {
      check(inside(value, text) && !has(value, ","));
      // The value of a name is that of its last position with a value.
      std::optional<std::string_view> expected;
      for (std::size_t i = 0; i < names.size() && i < pieces.size(); ++i) {
        if (names[i] == name) expected = pieces[i];
      }
      check(expected && *expected == value);
    }
    if (!distinct(names)) continue;
    check(pairs.size() == std::min(names.size(), pieces.size()));
    const std::string written = signature_text(pairs);
    const brevink::RoleArgs again = brevink::zip_signature_args(names, written);
    check(std::equal(again.begin(), again.end(), pairs.begin(), pairs.end()));
  }
}

// Bytes of the sequence a lead byte opens; 0 for a byte that opens none.
std::size_t sequence_width(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return lead < 0xF5 ? 4 : 0;
}

// Code points of valid UTF-8 (no overlong forms, no surrogates), or nothing.
std::optional<std::vector<std::pair<char32_t, std::size_t>>> decode(std::string_view text) {
  std::vector<std::pair<char32_t, std::size_t>> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t width = sequence_width(lead);
    if (width == 0 || i + width > text.size()) return std::nullopt;
    char32_t code = width == 1 ? lead : lead & (0x7F >> width);
    for (std::size_t k = 1; k < width; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[width] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return std::nullopt;
    out.emplace_back(code, width);
    i += width;
  }
  return out;
}

bool host_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

void check_strip(std::string_view text) {
  const std::string_view stripped = brevink::strip_argument_space(text);
  check(inside(stripped, text) && brevink::strip_argument_space(stripped) == stripped);
  const auto points = decode(text);
  if (!points) return;
  std::size_t begin = 0;
  std::size_t first = 0;
  while (first < points->size() && host_space((*points)[first].first)) begin += (*points)[first++].second;
  std::size_t end = text.size();
  for (std::size_t last = points->size(); last > first && host_space((*points)[last - 1].first); --last) {
    end -= (*points)[last - 1].second;
  }
  check(stripped == text.substr(begin, end - begin));
}

void check_text(std::string_view text) {
  check_argument_block(text);
  check_permission_clause(text);
  check_body_clause(text);
  check_signature(text);
  check_strip(text);
}

// Stand-ins for code points that random bytes seldom spell: the strip's
// multi-byte whitespace, and two look-alikes it must keep (U+200B, U+180E).
constexpr std::string_view kWideCharacters[] = {
    "\u3000", "\u0085", "\u00a0", "\u1680", "\u2028", "\u205f", "\u200b", "\u180e",
};

// The text with each byte 0x01 to 0x08 replaced by its stand-in, or nothing
// when it holds none of them.
std::optional<std::string> widened(std::string_view text) {
  std::string out;
  bool any = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 1 && byte <= std::size(kWideCharacters)) {
      out += kWideCharacters[byte - 1];
      any = true;
    } else {
      out += c;
    }
  }
  return any ? std::optional<std::string>(std::move(out)) : std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_text(text);
  if (const std::optional<std::string> wide = widened(text)) check_text(*wide);
  if (!has(text, "\n")) return 0;
  brevink::Pieces lines(text, '\n');
  std::vector<std::string_view> items;
  for (std::string_view line; lines.next(line);) {
    check_text(line);
    items.push_back(line);
  }
  // A role body is its clauses read one by one, up to the first failure.
  Result<std::vector<BodyClause>> body = brevink::parse_role_body(items);
  std::size_t read = 0;
  for (; read < items.size(); ++read) {
    if (!brevink::parse_body_clause(items[read]).ok()) break;
  }
  check(body.ok() == (read == items.size()));
  if (body.ok()) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      check(same_body_clause(body.value()[i], brevink::parse_body_clause(items[i]).value()));
    }
  }
  return 0;
}
