#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/build/role_cache.h"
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

// A claim entry and a keyword build meet in one entry exactly when they bind
// the same (name, value) pairs in the same order, whichever key form holds them.
struct KeyCase {
  const char* label;
  std::vector<std::string> names;
  std::string signature;
  std::vector<std::pair<std::string, std::string>> pairs;
  bool shared;
};

// Every declared name must be bound for a build to succeed, so the cases bind
// them all.
const KeyCase kKeyCases[] = {
    {"all values", {"org", "env"}, "admin/a,b", {{"org", "a"}, {"env", "b"}}, true},
    {"extra values dropped", {"org", "env"}, "admin/a,b,c", {{"org", "a"}, {"env", "b"}}, true},
    {"no slash", {}, "admin", {}, true},
    {"bare slash", {}, "admin/", {}, true},
    {"trailing empty value", {"org", "env"}, "admin/a,", {{"org", "a"}, {"env", ""}}, true},
    {"two empty values", {"org", "env"}, "admin/,", {{"org", ""}, {"env", ""}}, true},
    {"values without names", {}, "admin/a,b", {}, true},
    {"repeated name takes the later value", {"org", "org"}, "admin/x,y", {{"org", "y"}}, true},
    {"no values is not an empty extra pair", {}, "admin/", {{"org", ""}}, false},
    {"order of the pairs counts", {"org", "env"}, "admin/a,b", {{"env", "b"}, {"org", "a"}}, false},
    {"a separator inside a value", {"org"}, "admin/a,b", {{"org", "a,b"}}, false},
    {"a name the definition lacks", {"org"}, "admin/a", {{"org", "a"}, {"team", "a"}}, false},
};

class RoleCacheKeyForms : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RoleCacheKeyForms, SignatureAndKeywordsShareAnEntryOnlyForEqualPairs) {
  const KeyCase& c = GetParam();
  EngineCaches caches;
  const RoleDefinitionRef definition = role_definition("admin", c.names);
  const RoleRef from_entry = must(build_role_from_signature(caches, definition, c.signature));
  const RoleRef from_keywords = must(build_role_cached(caches, definition, keywords(c.pairs)));
  EXPECT_EQ(from_entry == from_keywords, c.shared);
  const CacheCounters counters = caches.roles.counters();
  EXPECT_EQ(counters.entries, c.shared ? 1u : 2u);
  EXPECT_EQ(counters.hits, c.shared ? 1u : 0u);
  EXPECT_EQ(counters.misses, c.shared ? 1u : 2u);
  // Each entry point finds what the other stored, one hit per look-up.
  EXPECT_EQ(must(build_role_from_signature(caches, definition, c.signature)), from_entry);
  EXPECT_EQ(must(build_role_cached(caches, definition, keywords(c.pairs))), from_keywords);
  EXPECT_EQ(caches.roles.counters().hits, counters.hits + 2);
  EXPECT_EQ(caches.roles.counters().misses, counters.misses);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoleCacheKeyForms, ::testing::ValuesIn(kKeyCases), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.label; *c; ++c) name += std::isalnum(*c) ? *c : '_';
  return name;
});

}  // namespace
}  // namespace brevink
