#include "engine/role_table.h"

#include <algorithm>
#include <utility>

#include "engine/parse.h"

namespace brevink {

void RoleTable::insert(std::string_view signature, RoleTableEntry entry) {
  entries_.insert_or_assign(signature, std::move(entry));
  first_by_name_.try_emplace(role_name_of(signature), signature);
}

Result<std::optional<RoleEntry>> RoleTable::enter_role(std::string_view key) {
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::optional<RoleEntry>();
  return std::optional<RoleEntry>(RoleEntry{found->second.body, PendingArgs{declared_names_of(key), {}}});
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
