// Several threads building through one pair of caches must each get the
// answers a single thread gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/check/match.h"
#include "engine/build/permission_build.h"
#include "engine/build/role_cache.h"
#include "memory_host.h"

namespace brevink {
namespace {

using testing::entry;
using testing::MemoryHost;
using testing::resource_definition;
using testing::role_definition;

std::string describe(const Permission& permission) {
  std::string text = *permission.resource_name + ":" + format_action_set(permission.actions);
  for (const auto& value : *permission.resource.values) text += "," + *value;
  return text;
}

std::string describe(const Role& role) {
  std::string text = *role.name + "(";
  for (const auto& [name, value] : role.args) text += name + "=" + *value + ";";
  text += ")";
  for (const auto& permission : role.permissions) text += " " + describe(permission);
  for (const auto& sub : role.sub_roles) text += " [" + describe(*sub) + "]";
  return text;
}

struct Workload {
  Workload() {
    const auto jobs =
        resource_definition("jobs", {{"org", Wildcard::Wildcard}, {"env", Wildcard::PartialWildcard}});
    const auto logs = resource_definition("logs", {{"org", Wildcard::Wildcard}});
    host.resources["jobs"] = jobs;
    host.resources["logs"] = logs;
    const auto deployer = role_definition("deployer", {"env"}, {entry(jobs, 2), entry(logs, 8)});
    const auto reader = role_definition("reader", {}, {entry(jobs, 8), entry(logs, 8)});
    admin = role_definition("admin", {"org"}, {entry(jobs, 16)}, {deployer, reader});
    for (int i = 0; i < 40; ++i) {
      const std::string org = "org" + std::to_string(i % 20);
      signatures.push_back("admin/" + org);
      permissions.push_back((i % 2 ? "r:jobs/" : "deploy+r:jobs/") + org + ",e" + std::to_string(i % 3));
      permissions.push_back("r:logs/" + org);
    }
    signatures.push_back("admin/org1.");  // matched through the host's regular expressions
  }

  // Every role, every permission, and every grant of one by the other, in a
  // shuffled order; the answers are put back in the canonical order.
  std::vector<std::string> answers(EngineCaches& caches, unsigned seed) {
    std::vector<std::size_t> order(signatures.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    std::vector<std::string> out(signatures.size());
    for (const std::size_t i : order) {
      const RoleRef role = testing::must(build_role_from_signature(caches, admin, signatures[i]));
      std::string& answer = out[i];
      answer = describe(*role);
      for (const auto& text : permissions) {
        const Permission permission = testing::must(build_permission_cached(caches, host, text));
        answer += "\n" + describe(permission) +
                  (testing::must(role_grants(*role, permission, host)) ? " yes" : " no");
      }
    }
    return out;
  }

  MemoryHost host;
  RoleDefinitionRef admin;
  std::vector<std::string> signatures;
  std::vector<std::string> permissions;
};

TEST(EngineThreads, EightThreadsAgreeWithOne) {
  Workload workload;
  EngineCaches solo;
  const std::vector<std::string> expected = workload.answers(solo, 0);
  const std::string& regex_answers = expected.back();
  ASSERT_NE(regex_answers.find(" yes"), std::string::npos);
  ASSERT_NE(regex_answers.find(" no"), std::string::npos);

  // Budgets small enough that entries are evicted while others are read.
  EngineCaches shared;
  configure_caches(shared, 64 * 1024, 16 * 1024);
  std::vector<std::vector<std::string>> results(8);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        results[t] = workload.answers(shared, t * 10 + round);
        // Never after the last round, so the counters below still hold its hits.
        if (t == 0 && round < 2) clear_caches(shared);
        if (t == 1) cache_snapshot(shared);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
  const CacheInfo info = cache_snapshot(shared);
  EXPECT_LE(info.roles.bytes, info.roles.budget);
  EXPECT_LE(info.permissions.bytes, info.permissions.budget);
  EXPECT_GT(info.roles.hits + info.permissions.hits, 0u);
}

}  // namespace
}  // namespace brevink
