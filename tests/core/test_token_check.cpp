// The grant walk of a requested permission over a token's claim, and the
// built roles of a claim, against in-memory definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/build/permission_build.h"
#include "engine/check/token_check.h"
#include "memory_host.h"

namespace brevink {
namespace {

using testing::ClaimOf;
using testing::entry;
using testing::MemoryHost;
using testing::must;
using testing::resource_definition;
using testing::role_definition;
using testing::UnencodableEntry;

constexpr ActionSet kRead = 8;
constexpr ActionSet kWrite = 16;

class TokenCheck : public ::testing::Test {
 protected:
  TokenCheck() {
    const auto jobs = resource_definition("jobs", {{"org", Wildcard::Wildcard}});
    host.resources["jobs"] = jobs;
    host.roles["viewer"] = role_definition("viewer", {"org"}, {entry(jobs, kRead)});
    host.roles["editor"] = role_definition("editor", {"org"}, {entry(jobs, kWrite)}, {host.roles["viewer"]});
  }

  Result<bool> grants(std::string_view permission_text) {
    const Permission permission = must(build_permission_cached(caches, host, permission_text));
    return claim_grants(caches, host, host, permission, host);
  }

  MemoryHost host;
  EngineCaches caches;
};

TEST_F(TokenCheck, TheWalkStopsAtTheFirstGrantingRole) {
  host.claim = {"ghost/acme", "viewer/beta", "editor/acme", "viewer/acme"};
  EXPECT_TRUE(must(grants("r:jobs/acme")));
  // ghost, viewer and editor are looked up; the last entry is never read.
  EXPECT_EQ(host.role_lookups, 3);
  EXPECT_FALSE(must(grants("w:jobs/beta")));
  EXPECT_EQ(host.role_lookups, 7);
}

TEST_F(TokenCheck, UnencodableEntriesDenyWhenKnownAndAreSkippedOtherwise) {
  host.claim = {UnencodableEntry{false}, "viewer/acme"};
  EXPECT_TRUE(must(grants("r:jobs/acme")));
  host.claim = {UnencodableEntry{true}, "viewer/acme"};
  EXPECT_FALSE(must(grants("r:jobs/acme")));
  EXPECT_EQ(host.role_lookups, 1);
  // A known one after the granting role is never read.
  host.claim = {"viewer/acme", UnencodableEntry{true}};
  EXPECT_TRUE(must(grants("r:jobs/acme")));
}

TEST_F(TokenCheck, RolesAreBuiltThroughTheCache) {
  host.claim = {"editor/acme", "ghost", "editor/acme", UnencodableEntry{false}};
  const std::vector<RoleRef> roles = must(claim_roles(caches, host, host));
  ASSERT_EQ(roles.size(), 2u);
  EXPECT_EQ(roles[0], roles[1]);
  EXPECT_EQ(*roles[0]->sub_roles[0]->name, "viewer");
  const CacheInfo info = cache_snapshot(caches);
  EXPECT_EQ(info.roles.misses, 1u);
  EXPECT_EQ(info.roles.hits, 1u);
}

TEST_F(TokenCheck, AKnownUnencodableEntryFailsClaimRolesWithItsError) {
  host.claim = {"viewer/acme", UnencodableEntry{true}};
  Result<std::vector<RoleRef>> roles = claim_roles(caches, host, host);
  ASSERT_FALSE(roles.ok());
  EXPECT_EQ(roles.error().kind(), ErrorKind::Value);
}

// A claim whose second entry is an error the caller must report.
class FatalSecond final : public ClaimReader {
 public:
  std::size_t claim_size() override { return 2; }
  ClaimEntry token_role_at(std::size_t index) override {
    if (index == 0) return ClaimEntry::text_entry("viewer/acme");
    return ClaimEntry::fatal(EngineError::attribute("'int' object has no attribute 'split'"));
  }
};

TEST_F(TokenCheck, AFatalEntryIsReportedOnlyWhenTheWalkReachesIt) {
  FatalSecond claim;
  const Permission read = must(build_permission_cached(caches, host, "r:jobs/acme"));
  EXPECT_TRUE(must(claim_grants(caches, host, claim, read, host)));
  const Permission write = must(build_permission_cached(caches, host, "w:jobs/acme"));
  Result<bool> denied = claim_grants(caches, host, claim, write, host);
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().kind(), ErrorKind::Attribute);
  EXPECT_EQ(claim_roles(caches, host, claim).error().kind(), ErrorKind::Attribute);
}

TEST_F(TokenCheck, ABuildErrorEndsTheWalk) {
  // The viewer declares org: a claim entry without a value cannot be built.
  host.claim = {"viewer", "editor/acme"};
  Result<bool> result = grants("r:jobs/acme");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), ErrorKind::Assertion);
}

// Eight threads checking claims against one pair of caches, which a ninth
// clears and resizes, must answer as one thread does.
TEST_F(TokenCheck, ThreadsAgreeWithOneWhileTheCachesAreClearedAndResized) {
  std::vector<std::vector<std::string>> claims;
  std::vector<std::string> permissions;
  for (int i = 0; i < 24; ++i) {
    const std::string org = "org" + std::to_string(i % 6);
    claims.push_back({"ghost/" + org, "viewer/" + org, "editor/org" + std::to_string(i % 4)});
    permissions.push_back((i % 3 ? "r:jobs/" : "w:jobs/") + org);
  }
  auto answers = [&](EngineCaches& shared, unsigned seed) {
    std::vector<int> out(claims.size() * permissions.size());
    std::vector<std::size_t> order(out.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    for (const std::size_t i : order) {
      ClaimOf claim(claims[i / permissions.size()]);
      const Permission permission =
          must(build_permission_cached(shared, host, permissions[i % permissions.size()]));
      out[i] = must(claim_grants(shared, host, claim, permission, host)) ? 1 : 0;
    }
    return out;
  };
  EngineCaches solo;
  const std::vector<int> expected = answers(solo, 0);
  ASSERT_NE(std::count(expected.begin(), expected.end(), 1), 0);
  ASSERT_NE(std::count(expected.begin(), expected.end(), 0), 0);

  std::atomic<bool> done{false};
  std::thread clearer([&] {
    for (std::uint64_t round = 0; !done; ++round) {
      if (round % 2) {
        clear_caches(caches);
      } else {
        configure_caches(caches, 4096 + 1024 * (round % 64), 2048 + 512 * (round % 16));
      }
    }
  });
  std::vector<std::vector<int>> results(8);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] { results[t] = answers(caches, t + 1); });
  }
  for (auto& thread : threads) thread.join();
  done = true;
  clearer.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace brevink
