#include "engine/check/token_check.h"

#include <utility>

#include "engine/check/match.h"
#include "engine/model/role_args.h"
#include "engine/build/role_cache.h"

namespace brevink {

Result<ClaimRole> claim_role_at(RoleLookup& roles, ClaimReader& claim, std::size_t index) {
  ClaimEntry entry = claim.token_role_at(index);
  switch (entry.kind) {
    case ClaimEntry::Kind::Fatal:
      return std::move(*entry.error);
    case ClaimEntry::Kind::Unencodable:
      if (entry.known) return ClaimRole{{}, {}, std::move(entry.error)};
      return ClaimRole{};
    case ClaimEntry::Kind::Text:
      break;
  }
  BRV_TRY_ASSIGN(RoleDefinitionRef definition, roles.lookup_role_definition(role_name_of(entry.text)));
  return ClaimRole{std::move(definition), entry.text, std::nullopt};
}

Result<bool> claim_grants(EngineCaches& caches, RoleLookup& roles, ClaimReader& claim,
                          const Permission& permission, RegexHost& regex) {
  const std::size_t size = claim.claim_size();
  for (std::size_t i = 0; i < size; ++i) {
    BRV_TRY_ASSIGN(ClaimRole entry, claim_role_at(roles, claim, i));
    if (entry.unreadable) return false;
    if (!entry.definition) continue;
    BRV_TRY_ASSIGN(const RoleRef role, build_role_from_signature(caches, entry.definition, entry.text));
    BRV_TRY_ASSIGN(const bool granted, role_grants(*role, permission, regex));
    if (granted) return true;
  }
  return false;
}

Result<std::vector<RoleRef>> claim_roles(EngineCaches& caches, RoleLookup& roles, ClaimReader& claim) {
  std::vector<RoleRef> built;
  BRV_TRY(for_each_claim_role(
      roles, claim, [&](RoleDefinitionRef definition, std::string_view text) -> Result<void> {
        BRV_TRY_ASSIGN(RoleRef role, build_role_from_signature(caches, definition, text));
        built.push_back(std::move(role));
        return {};
      }));
  return built;
}

}  // namespace brevink
