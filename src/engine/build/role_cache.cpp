#include "engine/build/role_cache.h"

#include <absl/container/inlined_vector.h>

#include "engine/base/limits.h"
#include "engine/model/role_args.h"
#include "engine/build/role_build.h"
#include "engine/base/saturating.h"

namespace brevink {
namespace {

// Joined look-up texts up to this size stay off the heap.
constexpr std::size_t kInlineJoined = 256;

// The key's own share of an entry's cost, whichever form the key takes.
std::uint64_t key_cost(const ArgMap& keywords) {
  std::uint64_t cost = kRoleKeyCost;
  for (const auto& [name, value] : keywords) {
    cost = sat_add(cost, sat_add(kRoleKeyPairCost, sat_add(name.size(), value->size())));
  }
  return cost;
}

// Whether the pairs follow the definition's declared names in order with no
// value holding the separator: the arguments a claim entry can spell.
template <class Pairs, class ValueOf>
bool spelled_by_entry(const RoleDefinition& definition, const Pairs& pairs, ValueOf&& value_of) {
  const std::vector<std::string>& names = *definition.args;
  if (!definition.distinct_args || pairs.size() > names.size()) return false;
  std::size_t i = 0;
  for (const auto& pair : pairs) {
    if (pair.first != names[i++] || value_of(pair).find(kValueSeparator) != std::string_view::npos)
      return false;
  }
  return true;
}

std::string_view keyword_value(const std::pair<std::string, SharedText>& pair) { return *pair.second; }
std::string_view pair_value(const std::pair<std::string_view, std::string_view>& pair) { return pair.second; }

// Appends the values joined by the separator, as a claim entry spells them.
template <class Text, class Values, class ValueOf>
void join_values(Text& joined, const Values& values, ValueOf&& value_of) {
  bool first = true;
  for (const auto& item : values) {
    if (!first) joined.push_back(kValueSeparator);
    first = false;
    const std::string_view value = value_of(item);
    joined.insert(joined.end(), value.begin(), value.end());
  }
}

RoleCacheKey owned_key(RoleDefinitionRef definition, const ArgMap& keywords) {
  RoleCacheKey key{std::move(definition), keywords.size(), false, {}, {}};
  if (spelled_by_entry(*key.definition, keywords, keyword_value)) {
    key.joined = true;
    join_values(key.values, keywords, keyword_value);
    return key;
  }
  key.pairs.reserve(keywords.size());
  for (const auto& [name, value] : keywords) key.pairs.emplace_back(name, value);
  return key;
}

// The look-up form of arguments given as pairs.
RoleCacheView pairs_view(const RoleDefinition& definition, const RoleArgs& pairs) {
  return RoleCacheView{&definition, pairs.size(), false, {}, &pairs};
}

// The values of a claim entry that pair with the declared names: the text
// after "/" up to the value that pairs with the last name, and their number.
struct EntryValues {
  std::string_view text;
  std::size_t count = 0;
  bool too_long = false;
};

EntryValues entry_values(std::size_t names, std::string_view signature) {
  EntryValues values;
  const char* first = nullptr;
  for_each_signature_value(signature, names, [&](std::size_t index, std::string_view value) {
    if (index == 0) first = value.data();
    values.text = std::string_view(first, static_cast<std::size_t>(value.data() + value.size() - first));
    values.too_long = values.too_long || value.size() > kMaxCachedText;
    values.count = index + 1;
  });
  return values;
}

std::optional<RoleRef> role_cache_get(RoleCache& cache, const RoleDefinition& definition,
                                      const RoleArgs& pairs) {
  if (!spelled_by_entry(definition, pairs, pair_value)) return cache.get(pairs_view(definition, pairs));
  // Pairs a claim entry could spell are keyed by their joined text.
  absl::InlinedVector<char, kInlineJoined> joined;
  join_values(joined, pairs, pair_value);
  return cache.get(RoleCacheView{&definition, pairs.size(), true,
                                 std::string_view(joined.data(), joined.size()), nullptr});
}

void role_cache_put(RoleCache& cache, RoleDefinitionRef definition, const ArgMap& keywords, RoleRef role,
                    std::uint64_t role_cost) {
  const std::uint64_t cost = sat_add(role_cost, key_cost(keywords));
  cache.put(owned_key(std::move(definition), keywords), std::move(role), cost);
}

// Builds and stores what a look-up missed, unless bypassed. The root role's
// args are the keywords it was built with, so the stored key is taken from them.
Result<RoleRef> build_and_store(EngineCaches& caches, const RoleDefinitionRef& definition, ArgMap keywords,
                                bool bypass) {
  BRV_TRY_ASSIGN(BuiltRole built, build_role_tree(definition, std::move(keywords)));
  if (!bypass) role_cache_put(caches.roles, definition, built.role->args, built.role, built.cost);
  return std::move(built.role);
}

// Looks the pairs up unless bypassed; `make_keywords` runs on a miss only.
template <class MakeKeywords>
Result<RoleRef> cached_pairs_build(EngineCaches& caches, const RoleDefinitionRef& definition,
                                   const RoleArgs& pairs, MakeKeywords&& make_keywords) {
  const bool bypass = any_value_longer_than(pairs, kMaxCachedText);
  if (!bypass) {
    if (auto hit = role_cache_get(caches.roles, *definition, pairs)) return std::move(*hit);
  }
  return build_and_store(caches, definition, make_keywords(), bypass);
}

}  // namespace

Result<RoleRef> build_role_cached(EngineCaches& caches, const RoleDefinitionRef& definition,
                                  const ArgMap& keywords) {
  return cached_pairs_build(caches, definition, pairs_of(keywords), [&keywords] { return keywords; });
}

Result<RoleRef> build_role_from_signature(EngineCaches& caches, const RoleDefinitionRef& definition,
                                          std::string_view signature) {
  if (!definition->distinct_args) {
    const RoleArgs pairs = zip_signature_args(*definition->args, signature);
    return cached_pairs_build(caches, definition, pairs, [&pairs] { return keyword_map(pairs); });
  }
  // A hit reads the entry's text in place: no pairs, no copy.
  const EntryValues values = entry_values(definition->args->size(), signature);
  if (!values.too_long) {
    if (auto hit =
            caches.roles.get(RoleCacheView{definition.get(), values.count, true, values.text, nullptr}))
      return std::move(*hit);
  }
  return build_and_store(caches, definition, keyword_map(zip_signature_args(*definition->args, signature)),
                         values.too_long);
}

}  // namespace brevink
