// The records the resolution of role definitions makes, with what the records
// of one load can share without a host object telling: one list per distinct
// set of declared argument names and one map per distinct key=value block (a
// file repeats the same few of each), each on the heap on its own. A role's
// own records (its definition, name, lists and permission definitions) are
// made together once the role is finished, in a small arena shared by the
// roles finished before and after it when the load asks for arenas. Each
// clause still gets a permission definition of its own.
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

// A permission clause read and checked, whose records wait for its role's.
struct PendingPermission {
  EntryArgs args;
  std::shared_ptr<const ResourceDefinition> resource;
  ActionSet actions = 0;
};

// The size of an arena of consecutive roles: all that a record kept from a
// large file keeps beside what it reaches. Arenas of runs of roles, against an
// arena per role or records each on the heap: a role's records are a few
// hundred bytes, and blocks that small, freed long after their load, stay
// resident in malloc's heap (2.2x the resident memory of before a 21 MB load
// once its result was dropped, against 1.04x with whole-page blocks handed
// back). Below malloc's default mapping threshold (128 KiB), so that a load's
// records take the heap its tree freed; smaller arenas keep less per kept
// record but hand back less of each (64 KiB: 1.14x after release).
inline constexpr std::size_t kRoleArenaBytes = std::size_t{120} << 10;

// At most what the records of a role with `permissions` permission clauses
// and `sub_roles` sub-role clauses take in an arena.
std::size_t role_record_bytes(std::size_t permissions, std::size_t sub_roles);

// The records of one role, in `arena`, or on the heap when it is null. Moves
// the items out of the spans. `args` may be shared between records.
RoleDefinitionRef make_role_records(RecordArena* arena, std::string_view name,
                                    std::span<PendingPermission> permissions, SharedNames args,
                                    std::span<RoleDefinitionRef> sub_role_definitions);

// Where a role's own records go: each on the heap, or in arenas that hold a
// run of roles each.
enum class RecordMemory { Heap, Arenas };

class RoleRecords {
 public:
  explicit RoleRecords(RecordMemory memory = RecordMemory::Heap) : memory_(memory) {}

  SharedNames names(std::vector<std::string> names);
  // The clause's key=value block read once per distinct text.
  EntryArgs block_args(const BodyPermissionView& clause);
  // Moves the items out of the spans.
  RoleDefinitionRef role_definition(std::string_view name, std::span<PendingPermission> permissions,
                                    SharedNames args, std::span<RoleDefinitionRef> sub_role_definitions);

 private:
  // An arena with room for `bytes`: the current one while it has room.
  RecordArenaRef arena_for(std::size_t bytes);

  RecordMemory memory_;
  RecordArenaRef current_;
  absl::flat_hash_map<std::string, SharedNames, TextHash, std::equal_to<>> names_;
  absl::flat_hash_map<std::string, EntryArgs, TextHash, std::equal_to<>> blocks_;
};

}  // namespace brevink
