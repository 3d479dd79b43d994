#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/build/permission_build.h"
#include "memory_host.h"

namespace brevink {
namespace {

using testing::MemoryHost;
using testing::must;
using testing::resource_definition;

class PermissionBuild : public ::testing::Test {
 protected:
  PermissionBuild() { set_jobs(Wildcard::Wildcard); }

  void set_jobs(Wildcard org_rule) {
    host.resources["jobs"] = resource_definition("jobs", {{"org", org_rule}, {"env", Wildcard::Wildcard}});
  }

  Result<Permission> build(std::string_view text) { return build_permission_cached(caches, host, text); }

  std::vector<std::string> values(std::string_view text) {
    const Permission permission = must(build(text));
    std::vector<std::string> texts;
    if (permission.resource.values) {
      for (const auto& value : *permission.resource.values) texts.push_back(*value);
    }
    return texts;
  }

  ErrorKind failure(std::string_view text) {
    Result<Permission> built = build(text);
    EXPECT_FALSE(built.ok()) << text;
    return built.ok() ? ErrorKind::Value : built.error().kind();
  }

  EngineCaches caches;
  MemoryHost host;
};

using Texts = std::vector<std::string>;

TEST_F(PermissionBuild, FillsArgumentsPositionallyThenFromTheBlock) {
  EXPECT_EQ(values("r:jobs/acme,prod"), (Texts{"acme", "prod"}));
  EXPECT_EQ(values("r:jobs/acme,prod,extra"), (Texts{"acme", "prod"}));
  EXPECT_EQ(values("r:jobs/acme,{org=beta,env=prod}"), (Texts{"beta", "prod"}));
  EXPECT_EQ(values("r:jobs/None,prod"), (Texts{"null", "prod"}));
  EXPECT_EQ(values("r:jobs/none,NONE"), (Texts{"none", "NONE"}));
  EXPECT_EQ(values("r:jobs/a,{env=None}"), (Texts{"a", "null"}));
}

TEST_F(PermissionBuild, AFieldWithoutValueOrBreakingItsRuleIsRefused) {
  Result<Permission> short_text = build("r:jobs/acme");
  ASSERT_FALSE(short_text.ok());
  EXPECT_EQ(short_text.error().kind(), ErrorKind::InvalidResourceValue);
  EXPECT_EQ(short_text.error().pairs(), (TextPairs{{"org", "acme"}}));
  EXPECT_EQ(short_text.error().resource_type(), host.resources["jobs"]->resource_type);
  // An empty argument text holds no value at all, not one empty value.
  for (const std::string_view empty : {"r:jobs/", "r:jobs"}) {
    Result<Permission> no_values = build(empty);
    ASSERT_FALSE(no_values.ok()) << empty;
    EXPECT_EQ(no_values.error().pairs(), TextPairs{}) << empty;
  }

  set_jobs(Wildcard::Specified);
  EXPECT_EQ(failure("r:jobs/*,prod"), ErrorKind::InvalidResourceValue);
  EXPECT_EQ(failure("r:jobs/ac*,prod"), ErrorKind::InvalidResourceValue);
  set_jobs(Wildcard::PartialWildcard);
  EXPECT_EQ(values("r:jobs/ac*,prod"), (Texts{"ac*", "prod"}));
}

TEST_F(PermissionBuild, ActionsAreReadExactly) {
  EXPECT_EQ(must(build("r+r:jobs/a,b")).actions, 8);
  EXPECT_EQ(must(build("d+w+execute:jobs/a,b")).actions, 1 | 16 | 4);
  EXPECT_EQ(must(build(":jobs/a,b")).actions, 0);
  Result<Permission> bad = build("x+r+x:jobs/acme,prod");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), ErrorKind::InvalidPermission);
  EXPECT_EQ(bad.error().texts(), (Texts{"x", "r"}));
  EXPECT_EQ(bad.error().text(), "jobs");
  ASSERT_TRUE(bad.error().resource());
  EXPECT_EQ(*(*bad.error().resource()->values)[0], "acme");
}

// Past a handful of names the repeats are found through a set; the report must
// still hold each name once, in order of first occurrence, empty name included.
TEST_F(PermissionBuild, ManyInvalidActionNamesAreEachReportedOnceInOrder) {
  std::string actions;
  Texts expected = {"x0", "r"};
  for (int i = 0; i < 300; ++i) {
    const std::string name = "x" + std::to_string(i);
    actions += name + "+r+x" + std::to_string(i / 2) + "+";
    if (i > 0) expected.push_back(name);
  }
  expected.push_back("");
  Result<Permission> bad = build(actions + ":jobs/acme,prod");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), ErrorKind::InvalidPermission);
  EXPECT_EQ(bad.error().texts(), expected);
  EXPECT_EQ(bad.error().text(), "jobs");
}

TEST_F(PermissionBuild, AnUnknownResourceIsADenialAndParsingComesFirst) {
  EXPECT_EQ(failure("r:nothing/a"), ErrorKind::InsufficientRights);
  EXPECT_EQ(failure("r:nothing,{a=1"), ErrorKind::MissingClosingBrace);
  EXPECT_EQ(failure("r:nothing,{a=1=2}"), ErrorKind::Unpack);
  EXPECT_EQ(host.resource_lookups, 1);
}

// No copy of the name: the permission shares its type's name text, the very
// text built roles file their permissions under, so the grant test's index
// look-up matches it by address.
TEST_F(PermissionBuild, TheResourceNameIsSharedWithTheType) {
  const Permission permission = must(build("r:jobs/a,b"));
  EXPECT_EQ(permission.resource_name, host.resources["jobs"]->resource_type->name);
  EXPECT_EQ(*permission.resource_name, *host.resources["jobs"]->resource_name);
}

// 144 + 16 text bytes + 16 x 2 values + (4 + 32) + (4 + 32), and the entry
// overhead of 41.
TEST_F(PermissionBuild, MissThenHitReturnsTheCachedPermission) {
  const Permission first = must(build("r:jobs/acme,prod"));
  const Permission second = must(build("r:jobs/acme,prod"));
  EXPECT_EQ(second.resource.values, first.resource.values);
  EXPECT_EQ(caches.permissions.counters(), (CacheCounters{1, 264 + 41, kDefaultPermissionBudget, 1, 1}));
}

TEST_F(PermissionBuild, AReplacedDefinitionMakesTheNextCallRebuild) {
  const Permission first = must(build("r:jobs/acme,prod"));
  set_jobs(Wildcard::Wildcard);
  const Permission rebuilt = must(build("r:jobs/acme,prod"));
  EXPECT_NE(rebuilt.resource.values, first.resource.values);
  EXPECT_EQ(caches.permissions.counters().hits, 1u);
  EXPECT_EQ(caches.permissions.counters().entries, 1u);
  const Permission cached = must(build("r:jobs/acme,prod"));
  EXPECT_EQ(cached.resource.values, rebuilt.resource.values);

  host.resources.erase("jobs");
  EXPECT_EQ(failure("r:jobs/acme,prod"), ErrorKind::InsufficientRights);
}

TEST_F(PermissionBuild, LongTextsAndAZeroBudgetLeaveTheCacheAlone) {
  const std::string long_text = "r:jobs/acme," + std::string(513 - 12, 'p');
  ASSERT_EQ(long_text.size(), 513u);
  must(build(long_text));
  must(build(long_text));
  EXPECT_EQ(caches.permissions.counters(), (CacheCounters{0, 0, kDefaultPermissionBudget, 0, 0}));

  const std::string longest = "r:jobs/acme," + std::string(512 - 12, 'p');
  must(build(longest));
  EXPECT_EQ(caches.permissions.counters().entries, 1u);

  configure_caches(caches, 0, 0);
  must(build("r:jobs/acme,prod"));
  must(build("r:jobs/acme,prod"));
  EXPECT_EQ(caches.permissions.counters(), (CacheCounters{0, 0, 0, 0, 2}));
}

}  // namespace
}  // namespace brevink
