#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/build/role_build.h"
#include "memory_host.h"
#include "small_stack.h"

namespace brevink {
namespace {

using testing::entry;
using testing::keywords;
using testing::must;
using testing::pairs_of_map;
using testing::resource_definition;
using testing::role_definition;
using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr ActionSet kR = 8;
constexpr ActionSet kW = 16;

std::shared_ptr<const ResourceDefinition> jobs() {
  static const auto definition =
      resource_definition("build_jobs", {{"org", Wildcard::Wildcard}, {"env", Wildcard::Wildcard}});
  return definition;
}

std::vector<std::string> values_of(const Permission& permission) {
  std::vector<std::string> values;
  for (const auto& value : *permission.resource.values) values.push_back(*value);
  return values;
}

EngineError build_error(const RoleDefinitionRef& definition, ArgMap args) {
  Result<BuiltRole> built = build_role_tree(definition, std::move(args));
  EXPECT_FALSE(built.ok());
  if (built.ok()) return EngineError::value("built");
  return std::move(built).error();
}

TEST(BuildRoleTree, AnEmptyDefinitionCostsTheBaseLevel) {
  const BuiltRole built = must(build_role_tree(role_definition("empty", {}), {}));
  EXPECT_EQ(built.cost, 328u);
  EXPECT_TRUE(built.role->args.empty());
  EXPECT_TRUE(built.role->permissions.empty());
  EXPECT_TRUE(built.role->sub_roles.empty());
  EXPECT_TRUE(built.role->merged);
  EXPECT_EQ(*built.role->name, "empty");
}

// Level: 328 + (72 + 3) for org + 56 x 4 reserved + 4 x 1 permission + 57 x 1
// resource name = 688; the resource adds 32 + 16 x 2 values.
TEST(BuildRoleTree, ALevelCostsItsArgumentsPermissionsAndResources) {
  const auto admin = role_definition("admin", {"org"}, {entry(jobs(), kR)});
  const BuiltRole built = must(build_role_tree(admin, keywords({{"org", "acme"}})));
  EXPECT_EQ(built.cost, 688u + 64u);
  ASSERT_EQ(built.role->permissions.size(), 1u);
  const Permission& permission = built.role->permissions[0];
  EXPECT_EQ(values_of(permission), (std::vector<std::string>{"acme", "*"}));
  EXPECT_EQ(permission.resource.type, jobs()->resource_type);
  EXPECT_EQ(permission.resource_name, jobs()->resource_type->name);
  EXPECT_EQ(permission.actions, kR);
}

// Sub-role: 64 + 688; parent: 64 + 688 + 8 for its one sub-role. The merged
// resource is charged at each level that built it, once per level.
TEST(BuildRoleTree, PermissionsMergePerResourceAcrossEntriesAndSubRoles) {
  const auto writer = role_definition("writer", {}, {entry(jobs(), kW)});
  const auto owner =
      role_definition("owner", {"org"}, {entry(jobs(), kR), entry(jobs(), kR, {{"env", "prod"}})}, {writer});
  const BuiltRole built = must(build_role_tree(owner, keywords({{"org", "acme"}})));
  const Role& role = *built.role;
  ASSERT_EQ(role.permissions.size(), 2u);
  EXPECT_EQ(values_of(role.permissions[0]), (std::vector<std::string>{"acme", "*"}));
  EXPECT_EQ(role.permissions[0].actions, kR | kW);
  EXPECT_EQ(values_of(role.permissions[1]), (std::vector<std::string>{"acme", "prod"}));
  EXPECT_EQ(role.permissions[1].actions, kR);
  // n = 2 permissions, x = 1 resource name.
  const std::uint64_t writer_cost = 64 + 688;
  const std::uint64_t owner_cost = 2 * 64 + 328 + 75 + 56 * 4 + 4 * 2 + 8 + 57;
  EXPECT_EQ(built.cost, writer_cost + owner_cost);
  ASSERT_EQ(role.sub_roles.size(), 1u);
  EXPECT_EQ(pairs_of_map(role.sub_roles[0]->args), (Pairs{{"org", "acme"}}));
}

TEST(BuildRoleTree, FixedArgumentsWinAndMissingFieldsAreWildcards) {
  const auto regions = resource_definition(
      "build_regions",
      {{"org", Wildcard::Wildcard}, {"env", Wildcard::PartialWildcard}, {"region", Wildcard::Specified}});
  const auto pinned =
      role_definition("pinned", {"org"}, {entry(regions, kR, {{"org", "fixed"}, {"region", "eu"}})});
  const BuiltRole built = must(build_role_tree(pinned, keywords({{"org", "acme"}})));
  EXPECT_EQ(values_of(built.role->permissions[0]), (std::vector<std::string>{"fixed", "*", "eu"}));

  const auto open = role_definition("open", {"org"}, {entry(regions, kR, {{"env", "prod"}})});
  const EngineError error = build_error(open, keywords({{"org", "acme"}, {"extra", "1"}}));
  EXPECT_EQ(error.kind(), ErrorKind::InvalidResourceValue);
  EXPECT_EQ(error.resource_type(), regions->resource_type);
  EXPECT_EQ(error.pairs(), (TextPairs{{"org", "acme"}, {"extra", "1"}, {"env", "prod"}, {"region", "*"}}));
}

TEST(BuildRoleTree, KeywordChecksAndTheirMessages) {
  const auto plain = role_definition("plain", {"org"}, {entry(jobs(), kR)});
  EXPECT_EQ(build_error(plain, keywords({{"org", "a"}, {"self", "x"}})).type_message(),
            TypeMessage::RoleBuildSelf);
  EXPECT_EQ(build_error(plain, keywords({})).kind(), ErrorKind::Assertion);
  EXPECT_EQ(build_error(plain, keywords({{"org", "a"}, {"actions", "r"}})).type_message(),
            TypeMessage::PermissionBuildActions);
  const auto entry_actions = role_definition("entry_actions", {}, {entry(jobs(), kR, {{"actions", "r"}})});
  EXPECT_EQ(build_error(entry_actions, {}).type_message(), TypeMessage::PermissionBuildActions);
  const auto entry_self = role_definition("entry_self", {}, {entry(jobs(), kR, {{"self", "x"}})});
  EXPECT_EQ(build_error(entry_self, {}).type_message(), TypeMessage::PermissionBuildSelf);
  // Without permission entries a keyword "actions" is accepted.
  EXPECT_TRUE(build_role_tree(role_definition("bare", {}), keywords({{"actions", "r"}})).ok());
}

TEST(BuildRoleTree, SubRolesInheritEveryKeywordAndAddOnlyTheirOwnNames) {
  const auto team_role = role_definition("team_role", {"team"});
  const auto with_team = role_definition("with_team", {"org"}, {}, {team_role});
  const BuiltRole built = must(build_role_tree(with_team, keywords({{"org", "acme"}})));
  EXPECT_EQ(pairs_of_map(built.role->sub_roles[0]->args), (Pairs{{"org", "acme"}, {"team", "*"}}));

  const EngineError team_clash = build_error(with_team, keywords({{"org", "acme"}, {"team", "x"}}));
  EXPECT_EQ(team_clash.type_message(), TypeMessage::RoleBuildKeyword);
  EXPECT_EQ(team_clash.text(), "team");

  const auto inner = role_definition("inner", {"org"});
  const auto middle = role_definition("middle", {}, {}, {inner});
  const auto outer = role_definition("outer", {"org"}, {}, {middle});
  const EngineError org_clash = build_error(outer, keywords({{"org", "acme"}}));
  EXPECT_EQ(org_clash.type_message(), TypeMessage::RoleBuildKeyword);
  EXPECT_EQ(org_clash.text(), "org");

  const auto self_sub = role_definition("self_sub", {"self"});
  const auto self_parent = role_definition("self_parent", {}, {}, {self_sub});
  EXPECT_EQ(build_error(self_parent, {}).type_message(), TypeMessage::RoleBuildSelf);
}

// What a build on a thread of its own answers: the kind, message and text of
// its error, or "built".
std::string outcome_on_a_new_thread(const RoleDefinitionRef& definition, const ArgMap& args) {
  std::string outcome;
  std::thread([&] {
    Result<BuiltRole> built = build_role_tree(definition, args);
    if (built.ok()) {
      outcome = "built";
      return;
    }
    const EngineError& error = built.error();
    outcome = std::to_string(static_cast<int>(error.kind())) + "/" +
              std::to_string(static_cast<int>(error.type_message())) + "/" + error.text();
  }).join();
  return outcome;
}

// The outcome of a build refused for a sub-role's argument `name` that its
// parent already holds.
std::string keyword_clash(std::string_view name) {
  return std::to_string(static_cast<int>(ErrorKind::Type)) + "/" +
         std::to_string(static_cast<int>(TypeMessage::RoleBuildKeyword)) + "/" + std::string(name);
}

std::vector<std::string> numbered(std::string_view prefix, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(std::string(prefix) + std::to_string(i));
  return names;
}

// A sub-role's new argument that its parent already holds as a keyword is
// refused however the keyword stack grows while the sub-role's earlier names
// are pushed. A thread's stack starts empty and grows at every power of two,
// so each case runs on a thread of its own: the root brings `held` keywords,
// the clashing one at every position, and the sub-role adds `added` names
// before it.
TEST(BuildScratch, AKeywordClashIsFoundWhereverTheKeywordStackGrows) {
  constexpr int kMostHeld = 17;
  constexpr int kMostAdded = 17;
  std::vector<std::string> wrong;
  for (int held = 1; held <= kMostHeld; ++held) {
    const std::vector<std::string> held_names = numbered("k", held);
    ArgMap root_keywords;
    for (const std::string& name : held_names) root_keywords.insert_or_assign(name, make_shared_text("v"));
    for (const std::string& clash : held_names) {
      for (int added = 0; added <= kMostAdded; ++added) {
        std::vector<std::string> sub_args = numbered("n", added);
        sub_args.push_back(clash);
        const auto sub = role_definition("sub", std::move(sub_args), {entry(jobs(), kW)});
        const auto top = role_definition("top", {}, {entry(jobs(), kR)}, {sub});
        const std::string got = outcome_on_a_new_thread(top, root_keywords);
        if (got != keyword_clash(clash)) {
          wrong.push_back(std::to_string(held) + " held, clash " + clash + ", " + std::to_string(added) +
                          " added: " + got);
        }
      }
    }
  }
  EXPECT_EQ(wrong, std::vector<std::string>());
}

// A clash two levels down, behind a level that declares nothing: the root
// declares env, the middle passes it on, and the leaf adds org before it
// declares env again.
TEST(BuildScratch, AClashBehindAMiddleLevelIsFoundOnAFreshThread) {
  const auto leaf = role_definition("leaf", {"org", "env"});
  const auto mid = role_definition("mid", {}, {}, {leaf});
  const auto top = role_definition("top", {"env"}, {}, {mid});
  EXPECT_EQ(outcome_on_a_new_thread(top, keywords({{"env", "eu"}})), keyword_clash("env"));
}

// C is reached through A and B (and twice directly under A) with the same
// keywords: one build, one record, one level cost.
TEST(BuildRoleTree, ADiamondBuildsEachDefinitionAndKeywordsOnce) {
  const auto c = role_definition("c", {}, {entry(jobs(), kR)});
  const auto a = role_definition("a", {}, {}, {c, c});
  const auto b = role_definition("b", {}, {}, {c});
  const auto top = role_definition("top", {}, {}, {a, b});
  const BuiltRole built = must(build_role_tree(top, {}));
  const Role& role = *built.role;
  const RoleRef& shared = role.sub_roles[0]->sub_roles[0];
  EXPECT_EQ(role.sub_roles[0]->sub_roles[1], shared);
  EXPECT_EQ(role.sub_roles[1]->sub_roles[0], shared);
  // c: 64 + 688 - 75 (no args); a: 328 + 224 + 4 + 16 + 57; b: 328 + 224 + 4 + 8 + 57;
  // top: 328 + 224 + 4 + 16 + 57. Sub-roles bring no resource charge.
  const std::uint64_t c_cost = 64 + 613;
  EXPECT_EQ(built.cost, c_cost + 629 + 621 + 629);
  EXPECT_EQ(role.permissions.size(), 1u);
}

RoleDefinitionRef chain(int levels) {
  RoleDefinitionRef definition = role_definition("leaf", {}, {entry(jobs(), kR)});
  for (int i = 1; i < levels; ++i) definition = role_definition("level", {}, {}, {definition});
  return definition;
}

TEST(BuildRoleTree, AThousandLevelsBuildAndOneMoreIsRefused) {
  const BuiltRole built = must(build_role_tree(chain(1000), {}));
  EXPECT_EQ(built.role->depth, 1000u);
  EXPECT_EQ(built.role->permissions.size(), 1u);
  EXPECT_EQ(build_error(chain(1001), {}).kind(), ErrorKind::Recursion);
}

// The second mention of a 999-level subtree is a memo hit: under the root,
// 1 + 999 levels fit; one level further down they do not.
TEST(BuildRoleTree, AMemoisedSubtreeCountsItsDepth) {
  const auto deep = chain(999);
  EXPECT_TRUE(build_role_tree(role_definition("twice", {}, {}, {deep, deep}), {}).ok());
  const auto deeper = role_definition("twice", {}, {}, {deep, role_definition("mid", {}, {}, {deep})});
  EXPECT_EQ(build_error(deeper, {}).kind(), ErrorKind::Recursion);
}

// Builds over the per-thread scratch: what one build leaves behind, finished
// or failed, must not change the next one.

std::shared_ptr<const ResourceDefinition> pinned() {
  static const auto definition = resource_definition("build_pinned", {{"org", Wildcard::Specified}});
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
  const auto leaf =
      role_definition("leaf", {"team"}, {entry(jobs(), kR), entry(jobs(), kW, {{"env", "prod"}})});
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
      EXPECT_EQ(described(definition, args), described_on_a_new_thread(definition, args))
          << *definition->name;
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
  const RoleDefinitionRef deepest = chain(1000);
  const RoleDefinitionRef too_deep = role_definition("top", {}, {}, {deepest});
  const std::string expected = described_on_a_new_thread(layered(), keywords({{"org", "acme"}}));
  std::string after;
  testing::run_on_small_stack([&] {
    EXPECT_EQ(must(build_role_tree(deepest, {})).role->depth, 1000u);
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

// Builds on one thread share scratch storage: whatever a build leaves there,
// by finishing or by failing part way, the next build must not see.
TEST(BuildRoleTree, EachBuildOnAThreadStartsFromCleanScratch) {
  const auto sub = role_definition("sub", {"org"}, {entry(jobs(), kW, {{"env", "dev"}})});
  const auto failing = role_definition("failing", {}, {entry(jobs(), kR, {{"env", "prod"}})}, {sub});
  const auto deep = role_definition("deep", {}, {entry(jobs(), kR, {{"env", "qa"}})},
                                    {role_definition("mid", {}, {}, {chain(3)})});
  const auto single = role_definition("single", {"org"}, {entry(jobs(), kR)});
  const auto fresh = [&single] {
    BuiltRole built;
    std::thread([&built, &single] {
      built = must(build_role_tree(single, keywords({{"org", "acme"}})));
    }).join();
    return built;
  };
  const BuiltRole expected = fresh();
  const auto check_single = [&single, &expected] {
    const BuiltRole built = must(build_role_tree(single, keywords({{"org", "acme"}})));
    ASSERT_EQ(built.role->permissions.size(), 1u);
    EXPECT_EQ(values_of(built.role->permissions[0]), (std::vector<std::string>{"acme", "*"}));
    EXPECT_TRUE(built.role->sub_roles.empty());
    EXPECT_EQ(built.cost, expected.cost);
  };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(build_error(failing, keywords({{"org", "acme"}})).kind(), ErrorKind::Type);
    check_single();
    EXPECT_EQ(must(build_role_tree(deep, {})).role->permissions.size(), 2u);
    check_single();
  }
}

}  // namespace
}  // namespace brevink
