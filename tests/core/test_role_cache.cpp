#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/role_cache.h"
#include "memory_host.h"

namespace brevink {
namespace {

using testing::keywords;
using testing::must;
using testing::role_definition;

// One argument "org" and nothing else: the role costs 328 + 72 + 3 = 403, and
// its key 56 + 80 + 3 + the value's length. With three-byte values an entry
// costs 403 + 142 + 41 = 586 bytes.
constexpr std::uint64_t kEntryCost = 586;

class RoleCacheTest : public ::testing::Test {
 protected:
  RoleRef from_signature(std::string_view signature) {
    return must(build_role_from_signature(caches, definition, signature));
  }

  EngineCaches caches;
  RoleDefinitionRef definition = role_definition("admin", {"org"});
};

std::string numbered(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "v%02d", i);
  return text;
}

TEST_F(RoleCacheTest, MissThenHitSharesOneRecordAcrossBothEntryPoints) {
  const RoleRef first = from_signature("admin/abc");
  const RoleRef second = must(build_role_cached(caches, definition, keywords({{"org", "abc"}})));
  EXPECT_EQ(first, second);
  EXPECT_EQ(caches.roles.counters(), (CacheCounters{1, kEntryCost, kDefaultRoleBudget, 1, 1}));
}

TEST_F(RoleCacheTest, KeysDifferByDefinitionRecordAndByArguments) {
  const RoleRef first = from_signature("admin/abc");
  EXPECT_NE(from_signature("admin/abd"), first);
  const auto twin = role_definition("admin", {"org"});
  EXPECT_NE(must(build_role_from_signature(caches, twin, "admin/abc")), first);
  EXPECT_EQ(caches.roles.counters().entries, 3u);
}

TEST_F(RoleCacheTest, ALongValueBypassesTheCache) {
  const std::string long_value(513, 'x');
  from_signature("admin/" + long_value);
  must(build_role_cached(caches, definition, keywords({{"org", long_value}})));
  EXPECT_EQ(caches.roles.counters(), (CacheCounters{0, 0, kDefaultRoleBudget, 0, 0}));
  from_signature("admin/" + std::string(512, 'x'));
  EXPECT_EQ(caches.roles.counters().entries, 1u);
}

TEST_F(RoleCacheTest, AFailedBuildStoresNothing) {
  EXPECT_FALSE(build_role_from_signature(caches, definition, "admin").ok());
  EXPECT_EQ(caches.roles.counters(), (CacheCounters{0, 0, kDefaultRoleBudget, 0, 1}));
}

TEST_F(RoleCacheTest, EvictsTheLeastRecentlyUsedRoleUnderASmallBudget) {
  configure_caches(caches, kEntryCost * 32, kDefaultPermissionBudget);
  for (int i = 0; i < 32; ++i) from_signature("admin/" + numbered(i));
  const RoleRef kept = from_signature("admin/v00");
  from_signature("admin/" + numbered(32));
  EXPECT_EQ(caches.roles.counters().entries, 32u);
  EXPECT_EQ(from_signature("admin/v00"), kept);
  const std::uint64_t misses = caches.roles.counters().misses;
  from_signature("admin/v01");
  EXPECT_EQ(caches.roles.counters().misses, misses + 1);
}

TEST_F(RoleCacheTest, AnEntryOverAThirtySecondIsNeverStored) {
  configure_caches(caches, kEntryCost * 32 - 1, kDefaultPermissionBudget);
  from_signature("admin/abc");
  from_signature("admin/abc");
  EXPECT_EQ(caches.roles.counters(), (CacheCounters{0, 0, kEntryCost * 32 - 1, 0, 2}));
}

}  // namespace
}  // namespace brevink
