// Role filtering from several threads over shared definitions and one pair
// of caches, cleared and resized while they run, must give the answers of a
// single thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/check/role_filter.h"
#include "filter_support.h"
#include "memory_host.h"

namespace brevink {
namespace {

using testing::ClaimOf;
using testing::filters;
using testing::MemoryHost;
using testing::role_definition;
using testing::Selected;
using testing::selected_of;

struct Workload {
  Workload() {
    const auto member = role_definition("member", {"user"});
    const auto lead = role_definition("lead", {"team"}, {}, {member, member});
    const auto admin = role_definition("admin", {"org"}, {}, {lead, member, lead});
    host.roles["admin"] = admin;
    host.roles["lead"] = lead;
    for (int i = 0; i < 30; ++i) {
      const std::string org = "org" + std::to_string(i % 10);
      claims.push_back({"admin/" + org, "lead/t" + std::to_string(i % 4), "admin/*", "admin/(org1|org2)"});
    }
    queries = {filters({{"team", "t1"}}), filters({{"org", "org1"}, {"user", "ann"}}), filters({})};
  }

  // Every claim under every query, in a shuffled order, answered in the
  // canonical one.
  std::vector<std::vector<Selected>> answers(EngineCaches& caches, unsigned seed) {
    std::vector<std::size_t> order(claims.size() * queries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    std::vector<std::vector<Selected>> out(order.size());
    for (const std::size_t i : order) {
      ClaimOf claim(claims[i / queries.size()]);
      const Filters& query = queries[i % queries.size()];
      out[i] = selected_of(testing::must(
          filter_token_roles(caches, host, claim, query, std::nullopt, {"team", "user", "org"}, host)));
    }
    return out;
  }

  MemoryHost host;
  std::vector<std::vector<std::string>> claims;
  std::vector<Filters> queries;
};

TEST(RoleFilterThreads, EightThreadsAgreeWithOne) {
  Workload workload;
  EngineCaches solo;
  const auto expected = workload.answers(solo, 0);
  ASSERT_FALSE(expected.front().empty());

  EngineCaches shared;
  std::vector<std::vector<std::vector<Selected>>> results(8);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        results[t] = workload.answers(shared, t * 10 + round);
        if (t == 0) clear_caches(shared);
        if (t == 1) configure_caches(shared, round % 2 ? 0 : 64 * 1024, 16 * 1024);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace brevink
