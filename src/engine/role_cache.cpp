#include "engine/role_cache.h"

#include "engine/limits.h"
#include "engine/role_build.h"
#include "engine/saturating.h"

namespace brevink {
namespace {

// The key's own share of an entry's cost.
std::uint64_t key_cost(const RoleCacheKey& key) {
  std::uint64_t cost = kRoleKeyCost;
  for (const auto& [name, value] : key.pairs) {
    cost = sat_add(cost, sat_add(kRoleKeyPairCost, sat_add(name.size(), value->size())));
  }
  return cost;
}

RoleCacheKey owned_key(RoleDefinitionRef definition, const ArgMap& keywords) {
  RoleCacheKey key{std::move(definition), {}};
  key.pairs.reserve(keywords.size());
  for (const auto& [name, value] : keywords) key.pairs.emplace_back(name, value);
  return key;
}

// Looks up unless bypassed, builds on a miss and stores what a look-up missed.
// The root role's args are the keywords it was built with, so the stored key
// is taken from them.
template <class MakeKeywords>
Result<RoleRef> cached_build(EngineCaches& caches, const RoleDefinitionRef& definition, const RoleArgs& pairs,
                             MakeKeywords&& make_keywords) {
  const bool bypass = any_value_longer_than(pairs, kMaxCachedText);
  if (!bypass) {
    if (auto hit = role_cache_get(caches.roles, *definition, pairs)) return std::move(*hit);
  }
  BRV_TRY_ASSIGN(BuiltRole built, build_role_tree(definition, make_keywords()));
  if (!bypass) role_cache_put(caches.roles, definition, built.role->args, built.role, built.cost);
  return std::move(built.role);
}

}  // namespace

std::optional<RoleRef> role_cache_get(RoleCache& cache, const RoleDefinition& definition,
                                      const RoleArgs& pairs) {
  return cache.get(RoleCacheView{&definition, pairs});
}

void role_cache_put(RoleCache& cache, RoleDefinitionRef definition, const ArgMap& keywords, RoleRef role,
                    std::uint64_t role_cost) {
  RoleCacheKey key = owned_key(std::move(definition), keywords);
  const std::uint64_t cost = sat_add(role_cost, key_cost(key));
  cache.put(std::move(key), std::move(role), cost);
}

Result<RoleRef> build_role_cached(EngineCaches& caches, const RoleDefinitionRef& definition,
                                  const ArgMap& keywords) {
  return cached_build(caches, definition, pairs_of(keywords), [&keywords] { return keywords; });
}

Result<RoleRef> build_role_from_signature(EngineCaches& caches, const RoleDefinitionRef& definition,
                                          std::string_view signature) {
  const RoleArgs pairs = zip_signature_args(*definition->args, signature);
  return cached_build(caches, definition, pairs, [&pairs] { return keyword_map(pairs); });
}

}  // namespace brevink
