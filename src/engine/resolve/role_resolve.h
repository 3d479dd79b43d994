// Resolving a role definition from a table of raw roles (signature to body
// texts and declared arguments): each body is parsed, each permission clause
// becomes an entry on the resource definition it names, and each sub-role
// clause is resolved in turn, once per memo. One walk serves every kind of
// table: the host's own role table and the entries of a roles file.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "engine/model/definitions.h"
#include "engine/model/engine_host.h"
#include "engine/base/host_ref.h"
#include "engine/base/result.h"
#include "engine/model/role_args.h"
#include "engine/resolve/role_records.h"
#include "engine/base/text_hash.h"

namespace brevink {

// A role's declared argument names as its table holds them: the names
// themselves, or a host object the table converts once the role is finished
// (so that errors deeper in the tree are reported first).
struct PendingArgs {
  std::vector<std::string> names;
  HostRef host_args;
};

struct RoleEntry {
  // The list is valid until the next call on the table; the texts it views
  // stay valid as long as the table, since the walk reads them in place.
  std::span<const std::string_view> body;
  PendingArgs args;
};

// Any call may fail with a host error, or with EngineError::legacy_fallback()
// when the table holds what the engine cannot represent; the walk then stops
// and returns that error as it is.
class RoleSource {
 public:
  // The entry held under exactly `key`; nothing when the table has none.
  virtual Result<std::optional<RoleEntry>> enter_role(std::string_view key) = 0;
  // The first key, in table order, whose role name (the text before its first
  // "/") is `name`; nothing when none has it. Valid until the next call on the
  // table.
  virtual Result<std::optional<std::string_view>> find_sub_role_key(std::string_view name) = 0;
  // The argument names of a role whose walk is finished.
  virtual Result<std::vector<std::string>> declared_args(PendingArgs args) = 0;

 protected:
  ~RoleSource() = default;
};

// Finished definitions by whole key, so that a role reached again (from
// another parent, or as another root of the same memo) is the same record.
using RoleMemo = absl::flat_hash_map<std::string, RoleDefinitionRef, TextHash, std::equal_to<>>;

// Iterative, with at most kMaxDepth roles under way at once. A cycle, a chain
// deeper than kMaxDepth, or a memoised sub-role too deep for the chain that
// reaches it fails with Recursion. Resources come from `resources`; a name it
// does not hold fails with a Key error carrying the name. Errors: Key for a
// missing role or sub-role, the body grammar's errors, ActionsNotAllowed, and
// whatever the table or `resources` return. When the walk fails and
// `failing_key` is given, it receives the key of the role whose body the walk
// was reading (the one being entered, for an error in its own body), so that
// callers can say where the error lies. The records are made by `records`,
// which may serve several calls (those sharing `memo` should share it too).
Result<RoleDefinitionRef> resolve_role_definition(RoleSource& source, std::string_view root_key,
                                                  ResourceLookup& resources, RoleMemo& memo,
                                                  RoleRecords& records, std::string* failing_key = nullptr);

}  // namespace brevink
