// The records of a role made together, in its arena or on the heap, the room
// they take, and what the roles of one load share.
#include "engine/resolve/role_records.h"

#include <cstddef>
#include <utility>

namespace brevink {
namespace {

// The pieces of one role in its arena (the definition's control block, the
// name's, the two lists, the permission block's control block and its items),
// each aligned at most kPieceAlignment further.
constexpr std::size_t kPieces = 6;
// The control blocks among them: the definition's, the name's, the block's.
constexpr std::size_t kControlBlocks = 3;

using PermissionBlock = std::shared_ptr<std::pmr::vector<PermissionDefinition>>;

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

// One allocation in the arena for the role's permission definitions, each of
// which keeps the block (and so its arena) while it is held; without an arena
// each is a record of its own on the heap.
PermissionBlock permission_block(RecordArena* arena, std::size_t count) {
  if (!arena || count == 0) return nullptr;
  using Block = PermissionBlock::element_type;
  auto block = std::allocate_shared<Block>(ArenaAllocator<Block>(*arena), arena);
  block->reserve(count);
  return block;
}

std::shared_ptr<const PermissionDefinition> permission_definition(
    PermissionBlock& block, std::shared_ptr<const ResourceDefinition> resource) {
  PermissionDefinition record{std::move(resource)};
  if (!block) return std::make_shared<const PermissionDefinition>(std::move(record));
  block->push_back(std::move(record));
  return std::shared_ptr<const PermissionDefinition>(block, &block->back());
}

}  // namespace

std::size_t role_record_bytes(std::size_t permissions, std::size_t sub_roles) {
  return kPieces * kPieceAlignment + kControlBlocks * kArenaControlBlockBytes + sizeof(RoleDefinition) +
         sizeof(std::string) + sizeof(PermissionBlock::element_type) +
         permissions * (sizeof(PermissionEntry) + sizeof(PermissionDefinition)) +
         sub_roles * sizeof(RoleDefinitionRef);
}

RoleDefinitionRef make_role_records(RecordArena* arena, std::string_view name,
                                    std::span<PendingPermission> permissions, SharedNames args,
                                    std::span<RoleDefinitionRef> sub_role_definitions) {
  PermissionBlock block = permission_block(arena, permissions.size());
  std::shared_ptr<RoleDefinition> definition =
      new_role_definition(arena, name, {}, std::move(args), sub_role_definitions);
  PermissionEntries& entries = definition->permission_definitions;
  entries.reserve(permissions.size());
  for (PendingPermission& permission : permissions) {
    entries.push_back(PermissionEntry{std::move(permission.args),
                                      permission_definition(block, std::move(permission.resource)),
                                      permission.actions});
  }
  return definition;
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

RoleDefinitionRef RoleRecords::role_definition(std::string_view name,
                                               std::span<PendingPermission> permissions, SharedNames args,
                                               std::span<RoleDefinitionRef> sub_role_definitions) {
  if (memory_ == RecordMemory::Heap) {
    return make_role_records(nullptr, name, permissions, std::move(args), sub_role_definitions);
  }
  RecordArenaRef arena = slabs_.arena(role_record_bytes(permissions.size(), sub_role_definitions.size()));
  RoleDefinitionRef definition =
      make_role_records(arena.get(), name, permissions, std::move(args), sub_role_definitions);
  arena->shrink_to_used();
  return definition;
}

}  // namespace brevink
