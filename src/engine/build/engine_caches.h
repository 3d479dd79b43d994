// The engine's two process-wide caches: built role trees keyed by their
// definition and arguments, and permissions keyed by their permission text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/memory/budget_cache.h"
#include "engine/model/definitions.h"
#include "engine/base/limits.h"
#include "engine/model/role.h"
#include "engine/model/role_args.h"
#include "engine/base/shared_text.h"

namespace brevink {

// Owns a reference to the definition, so its identity cannot pass to another
// definition while the entry lives.
//
// Arguments that follow the definition's declared names in order (the names
// distinct, no value holding ",") are kept as their values joined by ",":
// exactly the text a claim entry holds after its "/", so a look-up from an
// entry compares and hashes that text in place. Any other arguments keep their
// pairs. A set of arguments has one form only, so keys of the two forms never
// compare equal.
struct RoleCacheKey {
  RoleDefinitionRef definition;
  // The number of pairs, in either form.
  std::size_t count = 0;
  bool joined = false;
  std::string values;
  std::vector<std::pair<std::string, SharedText>> pairs;
};

// Borrows what it names; `pairs` is set for the pairs form only.
struct RoleCacheView {
  const RoleDefinition* definition;
  std::size_t count;
  bool joined;
  std::string_view values;
  const RoleArgs* pairs;
};

struct RoleCacheTraits {
  using Key = RoleCacheKey;
  using Value = RoleRef;
  using View = RoleCacheView;
  static std::size_t hash(const Key& key);
  static std::size_t hash(const View& view);
  static bool equal(const Key& a, const Key& b);
  static bool equal(const Key& a, const View& b);
};

// One record per entry, shared whole: a hit hands out one reference.
struct PermissionCacheValue {
  // The record the permission was built against: the entry is used only while
  // the caller's resources still hold this very record under the permission's
  // resource name.
  std::shared_ptr<const ResourceDefinition> definition;
  Permission permission;
};

struct PermissionCacheTraits {
  using Key = std::string;
  using Value = std::shared_ptr<const PermissionCacheValue>;
  using View = std::string_view;
  static std::size_t hash(const Key& key) { return hash(View(key)); }
  static std::size_t hash(const View& view);
  static bool equal(const Key& a, const Key& b) { return a == b; }
  static bool equal(const Key& a, const View& b) { return a == b; }
};

using RoleCache = BudgetCache<RoleCacheTraits>;
using PermissionCache = BudgetCache<PermissionCacheTraits>;

struct EngineCaches {
  RoleCache roles{kDefaultRoleBudget};
  PermissionCache permissions{kDefaultPermissionBudget};
};

// The process-wide pair, made with the default budgets on first use and never
// torn down.
EngineCaches& engine_caches();

struct CacheInfo {
  CacheCounters roles;
  CacheCounters permissions;
};

// Both caches' counters at one moment: the only place that holds both locks,
// always the role cache's first.
CacheInfo cache_snapshot(const EngineCaches& caches);

// Role cache first, then the permission cache; one lock at a time.
void clear_caches(EngineCaches& caches);
void configure_caches(EngineCaches& caches, std::uint64_t role_bytes, std::uint64_t permission_bytes);

}  // namespace brevink
