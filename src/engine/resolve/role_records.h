// The records the resolution of role definitions makes, with what the records
// of one load can share without a host object telling: one list per distinct
// set of declared argument names and one map per distinct key=value block (a
// file repeats the same few of each), each on the heap on its own. A role's
// own records (its definition, name, lists and permission definitions) are
// made together once the role is finished, in an arena of their own when the
// load asks for arenas. Each clause still gets a permission definition of its
// own.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "engine/model/definitions.h"
#include "engine/model/parse.h"
#include "engine/memory/record_arena.h"
#include "engine/base/shared_text.h"
#include "engine/base/text_hash.h"

namespace brevink {

// A permission clause read and checked, whose records wait for its role's.
struct PendingPermission {
  EntryArgs args;
  std::shared_ptr<const ResourceDefinition> resource;
  ActionSet actions = 0;
};

// At most what the records of a role with `permissions` permission clauses
// and `sub_roles` sub-role clauses take in an arena.
std::size_t role_record_bytes(std::size_t permissions, std::size_t sub_roles);

// The records of one role, in `arena`, or on the heap when it is null, with
// its permission entries made in place in its list. Moves the items out of
// the spans. `args` may be shared between records. In an arena the role's
// permission definitions share one block and one control block, so a caller
// who keeps one keeps its siblings too (each a reference to its resource
// definition) until it lets go.
RoleDefinitionRef make_role_records(RecordArena* arena, std::string_view name,
                                    std::span<PendingPermission> permissions, SharedNames args,
                                    std::span<RoleDefinitionRef> sub_role_definitions);

// Where a role's own records go: each on the heap, for records made one at a
// time, or in an arena per role carved from slabs, for a file's: the slabs
// hand their pages back to the system as their arenas go, where malloc would
// keep a dropped file's small freed blocks resident.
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
  RecordMemory memory_;
  RecordSlabs slabs_;
  absl::flat_hash_map<std::string, SharedNames, TextHash, std::equal_to<>> names_;
  absl::flat_hash_map<std::string, EntryArgs, TextHash, std::equal_to<>> blocks_;
};

}  // namespace brevink
