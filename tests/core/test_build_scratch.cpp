// Role-tree builds over the per-thread scratch: what one build leaves behind,
// finished or failed, must not change the next one.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/role_build.h"
#include "memory_host.h"
#include "small_stack.h"

namespace brevink {
namespace {

using testing::entry;
using testing::keywords;
using testing::must;
using testing::resource_definition;
using testing::role_definition;

constexpr ActionSet kR = 8;
constexpr ActionSet kW = 16;

std::shared_ptr<const ResourceDefinition> jobs() {
  static const auto definition =
      resource_definition("scratch_jobs", {{"org", Wildcard::Wildcard}, {"env", Wildcard::Wildcard}});
  return definition;
}

std::shared_ptr<const ResourceDefinition> pinned() {
  static const auto definition = resource_definition("scratch_pinned", {{"org", Wildcard::Specified}});
  return definition;
}

// Everything a built tree shows, level by level, with the build's cost.
void describe(const Role& role, std::string& out) {
  out += *role.name + "(";
  for (const auto& [name, value] : role.args) out += name + "=" + *value + ",";
  out += ")[";
  for (const Permission& permission : role.permissions) {
    out += *permission.resource_name + ":";
    for (const auto& value : *permission.resource.values) out += *value + ",";
    out += std::to_string(permission.actions) + ";";
  }
  out += "]{";
  for (const RoleRef& sub : role.sub_roles) describe(*sub, out);
  out += "}";
}

std::string described(const RoleDefinitionRef& definition, ArgMap args) {
  const BuiltRole built = must(build_role_tree(definition, std::move(args)));
  std::string out = std::to_string(built.cost) + " ";
  describe(*built.role, out);
  return out;
}

std::string described_on_a_new_thread(const RoleDefinitionRef& definition, const ArgMap& args) {
  std::string out;
  std::thread([&] { out = described(definition, args); }).join();
  return out;
}

// 40 resources met twice each at the root and again in a sub-role: enough to
// grow a level's resource index while it is filled.
RoleDefinitionRef wide() {
  std::vector<PermissionEntry> own;
  std::vector<PermissionEntry> shared;
  for (int i = 0; i < 40; ++i) {
    own.push_back(entry(jobs(), kR, {{"org", "o" + std::to_string(i)}}));
    shared.push_back(entry(jobs(), kW, {{"org", "o" + std::to_string(39 - i)}}));
  }
  for (int i = 0; i < 40; ++i) own.push_back(entry(jobs(), kW, {{"org", "o" + std::to_string(i)}}));
  shared.push_back(entry(jobs(), kW, {{"org", "sub_only"}}));
  const auto sub = role_definition("wide_sub", {"team"}, std::move(shared));
  return role_definition("wide", {"env"}, std::move(own), {sub, sub});
}

RoleDefinitionRef layered() {
  const auto leaf = role_definition("leaf", {"team"}, {entry(jobs(), kR), entry(jobs(), kW, {{"env", "prod"}})});
  const auto middle = role_definition("middle", {}, {entry(jobs(), kW)}, {leaf});
  const auto side = role_definition("side", {"region"}, {entry(jobs(), kR, {{"org", "x"}})}, {leaf});
  return role_definition("layered", {"org"}, {entry(jobs(), kR)}, {middle, side, middle});
}

// Refused at the second level, after its parent has taken resources and a
// first sub-role.
RoleDefinitionRef failing_midway() {
  const auto good = role_definition("good", {}, {entry(jobs(), kR)});
  const auto bad = role_definition("bad", {}, {entry(pinned(), kR, {{"org", "*"}})});
  return role_definition("failing", {}, {entry(jobs(), kW)}, {good, bad});
}

TEST(BuildScratch, TheWideLevelMergesInFirstMetOrder) {
  const BuiltRole built = must(build_role_tree(wide(), keywords({{"env", "prod"}})));
  const Role& role = *built.role;
  ASSERT_EQ(role.permissions.size(), 41u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(*(*role.permissions[i].resource.values)[0], "o" + std::to_string(i));
    EXPECT_EQ(role.permissions[i].actions, kR | kW);
  }
  EXPECT_EQ(*(*role.permissions[40].resource.values)[0], "sub_only");
  ASSERT_EQ(role.sub_roles.size(), 2u);
  EXPECT_EQ(role.sub_roles[0], role.sub_roles[1]);
}

// Each build follows others on the same thread whose scratch it reuses; the
// thread that builds first starts from a scratch of its own.
TEST(BuildScratch, ABuildAfterOthersEqualsOneOnAFreshThread) {
  const struct {
    RoleDefinitionRef definition;
    ArgMap args;
  } cases[] = {
      {wide(), keywords({{"env", "prod"}})},
      {layered(), keywords({{"org", "acme"}})},
      {role_definition("empty", {}), {}},
  };
  for (const auto& built_before : cases) {
    for (const auto& [definition, args] : cases) {
      (void)described(built_before.definition, built_before.args);
      EXPECT_EQ(described(definition, args), described_on_a_new_thread(definition, args)) << *definition->name;
    }
  }
}

TEST(BuildScratch, AFailedBuildLeavesTheScratchUsable) {
  const EngineError refused = std::move(build_role_tree(failing_midway(), {})).error();
  EXPECT_EQ(refused.kind(), ErrorKind::InvalidResourceValue);
  EXPECT_EQ(described(layered(), keywords({{"org", "acme"}})),
            described_on_a_new_thread(layered(), keywords({{"org", "acme"}})));
  // The refused tree's records go with the build: none stays in the scratch
  // holding the keyword's text.
  const SharedText org = make_shared_text("acme");
  ArgMap args;
  args.insert_or_assign("org", org);
  ASSERT_FALSE(build_role_tree(failing_midway(), std::move(args)).ok());
  EXPECT_EQ(org.use_count(), 1);
}

// A thousand levels on a small stack fill the scratch with frames; the next
// build on that thread is unchanged by them.
TEST(BuildScratch, DeepChainsNeedNoStackAndLeaveNoTrace) {
  RoleDefinitionRef chain = role_definition("leaf", {}, {entry(jobs(), kR)});
  for (int i = 1; i < 1000; ++i) chain = role_definition("level", {}, {}, {chain});
  const RoleDefinitionRef too_deep = role_definition("top", {}, {}, {chain});
  const std::string expected = described_on_a_new_thread(layered(), keywords({{"org", "acme"}}));
  std::string after;
  testing::run_on_small_stack([&] {
    EXPECT_EQ(must(build_role_tree(chain, {})).role->depth, 1000u);
    EXPECT_EQ(std::move(build_role_tree(too_deep, {})).error().kind(), ErrorKind::Recursion);
    after = described(layered(), keywords({{"org", "acme"}}));
  });
  EXPECT_EQ(after, expected);
}

TEST(BuildScratch, ThreadsBuildingAtOnceGetEqualTrees) {
  const RoleDefinitionRef definitions[] = {wide(), layered()};
  const ArgMap args[] = {keywords({{"env", "prod"}}), keywords({{"org", "acme"}})};
  const std::string expected[] = {described(definitions[0], args[0]), described(definitions[1], args[1])};
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::vector<std::thread> threads;
  std::vector<int> mismatches(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const int which = (t + round) % 2;
        if (described(definitions[which], args[which]) != expected[which]) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace brevink
