#include "engine/build/engine_caches.h"

#include "engine/base/text_hash.h"

namespace brevink {
namespace {

// A key and its view hash alike: both feed the definition's address, the
// number of pairs and each pair's bytes.
template <class Pairs>
struct RoleKeyHashInput {
  const RoleDefinition* definition;
  const Pairs& pairs;

  template <class H>
  friend H AbslHashValue(H h, const RoleKeyHashInput& in) {
    h = H::combine(std::move(h), in.definition, in.pairs.size());
    for (const auto& [name, value] : in.pairs) {
      h = H::combine(std::move(h), hashable(text_of(name)), hashable(text_of(value)));
    }
    return h;
  }
};

template <class Pairs>
std::size_t hash_role_key(const RoleDefinition* definition, const Pairs& pairs) {
  return keyed_hash(RoleKeyHashInput<Pairs>{definition, pairs});
}

// The joined form never goes through Abseil: one keyed hash of the text, then
// the definition's identity and the count folded in.
std::size_t hash_joined_key(const RoleDefinition* definition, std::size_t count, std::string_view values) {
  const std::uint64_t text = text_hash(process_hash_seed(), values);
  return mix_words(text ^ reinterpret_cast<std::uintptr_t>(definition), text + count);
}

template <class Pairs>
bool same_pairs(const RoleCacheKey& key, const Pairs& pairs) {
  if (key.pairs.size() != pairs.size()) return false;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (key.pairs[i].first != text_of(pairs[i].first)) return false;
    if (*key.pairs[i].second != text_of(pairs[i].second)) return false;
  }
  return true;
}

}  // namespace

std::size_t RoleCacheTraits::hash(const Key& key) {
  if (key.joined) return hash_joined_key(key.definition.get(), key.count, key.values);
  return hash_role_key(key.definition.get(), key.pairs);
}

std::size_t RoleCacheTraits::hash(const View& view) {
  if (view.joined) return hash_joined_key(view.definition, view.count, view.values);
  return hash_role_key(view.definition, *view.pairs);
}

bool RoleCacheTraits::equal(const Key& a, const Key& b) {
  if (a.definition != b.definition || a.joined != b.joined || a.count != b.count) return false;
  return a.joined ? a.values == b.values : same_pairs(a, b.pairs);
}

bool RoleCacheTraits::equal(const Key& a, const View& b) {
  if (a.definition.get() != b.definition || a.joined != b.joined || a.count != b.count) return false;
  return a.joined ? a.values == b.values : same_pairs(a, *b.pairs);
}

std::size_t PermissionCacheTraits::hash(const View& view) { return TextHash{}(view); }

// Never destroyed: another thread, or a host object released late in the
// interpreter's shutdown, may still reach the caches while statics are torn down.
EngineCaches& engine_caches() {
  static EngineCaches* const caches = new EngineCaches();
  return *caches;
}

CacheInfo cache_snapshot(const EngineCaches& caches) {
  return caches.roles.with_counters([&caches](const CacheCounters& roles) {
    return CacheInfo{roles, caches.permissions.counters()};
  });
}

void clear_caches(EngineCaches& caches) {
  caches.roles.clear();
  caches.permissions.clear();
}

void configure_caches(EngineCaches& caches, std::uint64_t role_bytes, std::uint64_t permission_bytes) {
  caches.roles.configure(role_bytes);
  caches.permissions.configure(permission_bytes);
}

}  // namespace brevink
