#include "engine/role_records.h"

#include <utility>

namespace brevink {
namespace {

// Each name with its length ahead of it, so that no name's bytes can pass for
// a separator.
std::string names_key(const std::vector<std::string>& names) {
  std::string key;
  for (const std::string& name : names) {
    const std::size_t size = name.size();
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key += name;
  }
  return key;
}

}  // namespace

PermissionBlock RoleRecords::permission_block(std::size_t count) {
  if (!arena_ || count == 0) return nullptr;
  using Block = PermissionBlock::element_type;
  auto block = std::allocate_shared<Block>(ArenaAllocator<Block>(*arena_), arena_);
  block->reserve(count);
  return block;
}

std::shared_ptr<const PermissionDefinition> RoleRecords::permission_definition(
    PermissionBlock& block, std::shared_ptr<const ResourceDefinition> resource) {
  PermissionDefinition record{std::move(resource)};
  if (!block || block->size() == block->capacity()) {
    return std::make_shared<const PermissionDefinition>(std::move(record));
  }
  block->push_back(std::move(record));
  return std::shared_ptr<const PermissionDefinition>(block, &block->back());
}

SharedNames RoleRecords::names(std::vector<std::string> names) {
  auto [slot, added] = names_.try_emplace(names_key(names));
  if (added) slot->second = make_shared_names(std::move(names));
  return slot->second;
}

EntryArgs RoleRecords::block_args(const BodyPermissionView& clause) {
  if (clause.block_text.empty()) return {};
  if (const auto found = blocks_.find(clause.block_text); found != blocks_.end()) return found->second;
  EntryArgs args(body_clause_args(clause));
  blocks_.emplace(std::string(clause.block_text), args);
  return args;
}

RoleDefinitionRef RoleRecords::role_definition(std::string_view name, std::span<PermissionEntry> entries,
                                               SharedNames args,
                                               std::span<RoleDefinitionRef> sub_role_definitions) {
  return new_role_definition(arena_, name, entries, std::move(args), sub_role_definitions);
}

}  // namespace brevink
