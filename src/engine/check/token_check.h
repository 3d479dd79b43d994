// The token side of the engine: reading a roles claim entry by entry, the
// grant walk of one requested permission over the claim, and the built roles
// of a claim.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/model/definitions.h"
#include "engine/build/engine_caches.h"
#include "engine/model/engine_host.h"
#include "engine/base/result.h"
#include "engine/model/role.h"

namespace brevink {

// The role a claim entry names. A skipped entry (an unknown role name, or an
// unencodable entry whose name is unknown) has no definition; an unencodable
// entry whose name is known carries its encoding error in `unreadable`, which
// each caller treats its own way.
struct ClaimRole {
  RoleDefinitionRef definition;
  // The whole entry, role name and arguments; valid while the claim lives.
  std::string_view text;
  std::optional<EngineError> unreadable;
};

// A fatal entry and a failed look-up are errors.
Result<ClaimRole> claim_role_at(RoleLookup& roles, ClaimReader& claim, std::size_t index);

// Calls `visit(definition, entry text)` for each entry of a known role, in
// claim order; an error of `visit` ends the walk. An unencodable entry with a
// known name fails with its encoding error.
template <class Visit>
Result<void> for_each_claim_role(RoleLookup& roles, ClaimReader& claim, Visit&& visit) {
  const std::size_t size = claim.claim_size();
  for (std::size_t i = 0; i < size; ++i) {
    BRV_TRY_ASSIGN(ClaimRole entry, claim_role_at(roles, claim, i));
    if (entry.unreadable) return std::move(*entry.unreadable);
    if (entry.definition) BRV_TRY(visit(std::move(entry.definition), entry.text));
  }
  return {};
}

// Whether some role of the claim grants `permission`. The claim is walked in
// order and the walk stops at the first granting role, so entries after it are
// never read; an unencodable entry with a known name is a denial at once.
// Roles are built through the role cache.
Result<bool> claim_grants(EngineCaches& caches, RoleLookup& roles, ClaimReader& claim,
                          const Permission& permission, RegexHost& regex);

// The built roles of the claim's known entries, in claim order, repeats kept;
// an unencodable entry with a known name fails with its encoding error.
Result<std::vector<RoleRef>> claim_roles(EngineCaches& caches, RoleLookup& roles, ClaimReader& claim);

}  // namespace brevink
