#include "engine/resolve/role_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/model/parse.h"

namespace brevink {
namespace {

// The block for texts beyond what was reserved.
constexpr std::size_t kTableBlockBytes = std::size_t{64} << 10;

}  // namespace

void RoleTable::insert(std::string_view text, std::span<const std::string_view> body, SignaturePlace place) {
  // A repeated signature keeps its first text and place; its body is the last.
  const auto found = entries_.find(text);
  const std::string_view signature = found == entries_.end() ? keep(text) : found->first;
  if (found != entries_.end()) place = found->second.place;
  entries_.insert_or_assign(signature, RoleTableEntry{texts_.size(), body.size(), place});
  for (std::string_view clause : body) texts_.push_back(keep(clause));
  first_by_name_.try_emplace(role_name_of(signature), signature);
}

void RoleTable::reserve(std::size_t roles, std::size_t texts, std::size_t bytes) {
  entries_.reserve(roles);
  first_by_name_.reserve(roles);
  texts_.reserve(texts);
  if (bytes > static_cast<std::size_t>(end_ - next_)) add_block(bytes);
}

void RoleTable::add_block(std::size_t bytes) {
  blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
  next_ = blocks_.back().get();
  end_ = next_ + bytes;
}

std::string_view RoleTable::keep(std::string_view text) {
  if (text.empty()) return kNoText;
  if (text.size() > static_cast<std::size_t>(end_ - next_))
    add_block(std::max(text.size(), kTableBlockBytes));
  char* out = next_;
  std::memcpy(out, text.data(), text.size());
  next_ += text.size();
  return {out, text.size()};
}

Result<std::optional<RoleEntry>> RoleTable::enter_role(std::string_view key) {
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::optional<RoleEntry>();
  const std::span<const std::string_view> body(texts_.data() + found->second.first, found->second.count);
  return std::optional<RoleEntry>(RoleEntry{body, PendingArgs{declared_names_of(key), {}}});
}

Result<std::optional<std::string_view>> RoleTable::find_sub_role_key(std::string_view name) {
  const auto found = first_by_name_.find(name);
  if (found == first_by_name_.end()) return std::optional<std::string_view>();
  return std::optional<std::string_view>(found->second);
}

Result<std::vector<std::string>> RoleTable::declared_args(PendingArgs args) { return std::move(args.names); }

std::vector<std::string> declared_names_of(std::string_view signature) {
  const std::size_t slash = signature.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view declared = signature.substr(slash + 1);
  if (declared.empty()) return {};
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(std::count(declared.begin(), declared.end(), ',')) + 1);
  Pieces pieces(declared, ',');
  for (std::string_view piece; pieces.next(piece);) names.emplace_back(piece);
  return names;
}

}  // namespace brevink
