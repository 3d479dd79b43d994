// The records the resolution of role definitions makes, with what the records
// of one load can share without a host object telling: one list per distinct
// set of declared argument names and one map per distinct key=value block (a
// file repeats the same few of each). In the arena of a roles file when there
// is one. Each clause still gets a permission definition of its own.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "engine/definitions.h"
#include "engine/parse.h"
#include "engine/record_arena.h"
#include "engine/shared_text.h"
#include "engine/text_hash.h"

namespace brevink {

// Filled in order and never grown, so the records it holds never move.
using PermissionBlock = std::shared_ptr<std::pmr::vector<PermissionDefinition>>;

class RoleRecords {
 public:
  // Records on the heap, each on its own.
  RoleRecords() = default;
  // Records in `arena`, which the records keep alive.
  explicit RoleRecords(RecordArena& arena) : arena_(&arena) {}

  // Room for the permission definitions of one role's `count` clauses: one
  // allocation in the arena that they share; none on the heap.
  PermissionBlock permission_block(std::size_t count);
  // A new record for each call, in `block` while it has room.
  std::shared_ptr<const PermissionDefinition> permission_definition(
      PermissionBlock& block, std::shared_ptr<const ResourceDefinition> resource);
  SharedNames names(std::vector<std::string> names);
  // The clause's key=value block read once per distinct text.
  EntryArgs block_args(const BodyPermissionView& clause);
  // Moves the items out of the spans.
  RoleDefinitionRef role_definition(std::string_view name, std::span<PermissionEntry> entries,
                                    SharedNames args, std::span<RoleDefinitionRef> sub_role_definitions);

 private:
  RecordArena* arena_ = nullptr;
  absl::flat_hash_map<std::string, SharedNames, TextHash, std::equal_to<>> names_;
  absl::flat_hash_map<std::string, EntryArgs, TextHash, std::equal_to<>> blocks_;
};

}  // namespace brevink
