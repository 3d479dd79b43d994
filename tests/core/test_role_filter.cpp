#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/check/role_filter.h"
#include "filter_support.h"
#include "memory_host.h"

namespace brevink {
namespace {

using testing::filters;
using testing::keywords;
using testing::MemoryHost;
using testing::must;
using testing::Pairs;
using testing::pairs_of_map;
using testing::role_definition;
using testing::Selected;
using testing::selected_of;
using testing::targets;
using testing::UnencodableEntry;

// org_admin(org) > team_lead(team) > member(user)
class RoleFilter : public ::testing::Test {
 protected:
  std::vector<Selected> walk(const RoleDefinitionRef& root, const ArgMap& start, const Filters& f,
                             const TargetRoles& t, std::vector<std::string> scope) {
    return selected_of(must(filter_role_tree(root, start, f, t, scope, host)));
  }

  RoleDefinitionRef member = role_definition("member", {"user"});
  RoleDefinitionRef team_lead = role_definition("team_lead", {"team"}, {}, {member});
  RoleDefinitionRef org_admin = role_definition("org_admin", {"org"}, {}, {team_lead});
  ArgMap acme = keywords({{"org", "acme"}});
  MemoryHost host;
};

TEST_F(RoleFilter, UntestedRolesPassTheirArgumentsDownWithWildcards) {
  EXPECT_EQ(walk(org_admin, acme, filters({{"team", "core"}}), std::nullopt, {"team"}),
            (std::vector<Selected>{{"team_lead", {{"org", "acme"}, {"team", "core"}}}}));
  EXPECT_EQ(walk(org_admin, acme, filters({{"user", "ann"}}), std::nullopt, {"user", "user"}),
            (std::vector<Selected>{{"member", {{"org", "acme"}, {"team", "*"}, {"user", "ann"}}}}));
}

TEST_F(RoleFilter, NothingIsTestedWithoutScopeOrWithAnEmptyTargetSet) {
  EXPECT_TRUE(walk(org_admin, acme, {}, std::nullopt, {}).empty());
  EXPECT_TRUE(walk(org_admin, acme, filters({{"org", "acme"}}), targets({}), {"org"}).empty());
}

TEST_F(RoleFilter, ATestedRoleEndsItsBranchWhateverTheOutcome) {
  EXPECT_EQ(walk(org_admin, acme, {}, std::nullopt, {"org", "team"}),
            (std::vector<Selected>{{"org_admin", {{"org", "acme"}}}}));
  EXPECT_TRUE(walk(org_admin, acme, filters({{"org", "beta"}}), targets({"org_admin", "team_lead"}), {"org"})
                  .empty());
  // A target with no scoped dimension is selected as it stands.
  EXPECT_EQ(walk(org_admin, acme, filters({{"org", "beta"}}), targets({"team_lead"}), {"org"}),
            (std::vector<Selected>{{"team_lead", {{"org", "acme"}, {"team", "*"}}}}));
}

TEST_F(RoleFilter, MissingRoleValuesMatchOnlyAnEmptyFilter) {
  EXPECT_EQ(walk(org_admin, {}, filters({{"org", ""}}), std::nullopt, {"org"}),
            (std::vector<Selected>{{"org_admin", {{"org", ""}}}}));
  EXPECT_TRUE(walk(org_admin, {}, filters({{"org", "x"}}), std::nullopt, {"org"}).empty());
}

TEST_F(RoleFilter, SiblingsAreSelectedInDeclaredOrder) {
  const auto a = role_definition("a", {"org"});
  const auto b = role_definition("b", {"org"});
  const auto root = role_definition("root", {}, {}, {a, b});
  EXPECT_EQ(walk(root, keywords({{"org", "ac*"}}), filters({{"org", "acme"}}), std::nullopt, {"org"}),
            (std::vector<Selected>{{"a", {{"org", "acme"}}}, {"b", {{"org", "acme"}}}}));
}

TEST_F(RoleFilter, DepthIsLimitedButATestedRootStopsTheWalk) {
  RoleDefinitionRef chain = role_definition("leaf", {});
  for (int i = 1; i < 1001; ++i) chain = role_definition("level", {}, {}, {chain});
  Result<std::vector<FilterRecord>> deep = filter_role_tree(chain, {}, {}, targets({"leaf"}), {}, host);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().kind(), ErrorKind::Recursion);
  EXPECT_EQ(walk(chain, {}, {}, targets({"level"}), {}).size(), 1u);
}

TEST_F(RoleFilter, AFailingHostComparisonStopsTheWalk) {
  Result<std::vector<FilterRecord>> failed = filter_role_tree(
      org_admin, keywords({{"org", "(bad"}}), filters({{"org", "x"}}), std::nullopt, {"org"}, host);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), ErrorKind::Regex);
}

class TokenRoleFilter : public RoleFilter {
 protected:
  TokenRoleFilter() { host.roles["org_admin"] = org_admin; }

  Result<std::vector<RoleRef>> run(const Filters& f) {
    return filter_token_roles(caches, host, host, f, std::nullopt, {"team", "org"}, host);
  }

  EngineCaches caches;
};

// The wildcard entry selects the filter text, so it repeats the first selection.
TEST_F(TokenRoleFilter, EqualSelectionsAreBuiltOnce) {
  host.claim = {"org_admin/beta", "unknown/x",      UnencodableEntry{false},
                "org_admin/acme", "org_admin/beta", "org_admin/*"};
  const std::vector<RoleRef> roles = must(run(filters({{"org", "beta"}})));
  ASSERT_EQ(roles.size(), 1u);
  EXPECT_EQ(*roles[0]->name, "org_admin");
  EXPECT_EQ(pairs_of_map(roles[0]->args), (Pairs{{"org", "beta"}}));
  EXPECT_EQ(caches.roles.counters().entries, 1u);
}

TEST_F(TokenRoleFilter, DistinctValuesGiveDistinctRolesInClaimOrder) {
  host.claim = {"org_admin/beta", "org_admin/acme", "org_admin/beta"};
  const std::vector<RoleRef> roles = must(run({}));
  ASSERT_EQ(roles.size(), 2u);
  EXPECT_EQ(pairs_of_map(roles[0]->args), (Pairs{{"org", "beta"}}));
  EXPECT_EQ(pairs_of_map(roles[1]->args), (Pairs{{"org", "acme"}}));
}

// The claim is read whole before any walk: the encoding error wins over the
// comparison that would fail on the first entry.
TEST_F(TokenRoleFilter, AKnownUnencodableEntryFailsTheCallBeforeAnyWalk) {
  host.claim = {"org_admin/(bad", UnencodableEntry{true}};
  Result<std::vector<RoleRef>> failed = run(filters({{"org", "x"}}));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), ErrorKind::Value);
  EXPECT_EQ(host.regex_calls, 0);
  host.claim = {"org_admin/(bad"};
  EXPECT_EQ(run(filters({{"org", "x"}})).error().kind(), ErrorKind::Regex);
}

}  // namespace
}  // namespace brevink
