#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/build/role_build.h"
#include "engine/check/tree_walks.h"
#include "small_stack.h"

namespace brevink {
namespace {

const ResourceTypeRef& jobs_type() {
  static const ResourceTypeRef type =
      intern_resource_type("walk_jobs", std::vector<FieldRuleView>{{"org", Wildcard::Wildcard}});
  return type;
}

Permission on_jobs(std::string_view org, ActionSet actions, std::string_view filed_as = "walk_jobs") {
  return Permission{new_resource(jobs_type(), {make_shared_text(org)}), make_shared_text(filed_as), actions};
}

RoleRef role(std::string_view name, std::vector<Permission> permissions = {}, std::vector<RoleRef> subs = {},
             ArgMap args = {}) {
  return make_role(make_shared_text(name), std::move(args), make_shared_names({}), std::move(permissions),
                   std::move(subs));
}

RoleRef role_chain(std::size_t levels, std::string_view root_name = "level") {
  RoleRef chain = role("level", {on_jobs("acme", 8)});
  for (std::size_t i = 1; i < levels; ++i) chain = role(i + 1 == levels ? root_name : "level", {}, {chain});
  return chain;
}

RoleDefinitionRef definition_chain(std::size_t levels, std::string_view root_name = "level") {
  RoleDefinitionRef chain = new_role_definition("level", {}, {}, {});
  for (std::size_t i = 1; i < levels; ++i) {
    chain = new_role_definition(i + 1 == levels ? root_name : "level", {}, {"org"}, {chain});
  }
  return chain;
}

bool equal(const Result<bool>& answer) { return answer.ok() && answer.value(); }
bool refused(Result<bool> answer) { return !answer.ok() && answer.error().kind() == ErrorKind::Recursion; }

TEST(RolesEqual, ArgumentOrderDoesNotMatterButPermissionOrderDoes) {
  ArgMap ab;
  ab.insert_or_assign("a", make_shared_text("1"));
  ab.insert_or_assign("b", make_shared_text("2"));
  ArgMap ba;
  ba.insert_or_assign("b", make_shared_text("2"));
  ba.insert_or_assign("a", make_shared_text("1"));
  EXPECT_TRUE(equal(roles_equal(*role("r", {}, {}, ab), *role("r", {}, {}, ba))));
  const auto rw = role("r", {on_jobs("acme", 8), on_jobs("beta", 16)});
  const auto wr = role("r", {on_jobs("beta", 16), on_jobs("acme", 8)});
  EXPECT_FALSE(equal(roles_equal(*rw, *wr)));
  EXPECT_FALSE(
      equal(roles_equal(*role("r", {on_jobs("acme", 8)}), *role("r", {on_jobs("acme", 8, "other")}))));
}

TEST(RolesEqual, DepthLimitAppliesToDistinctPairsOnly) {
  EXPECT_TRUE(equal(roles_equal(*role_chain(kMaxDepth), *role_chain(kMaxDepth))));
  EXPECT_TRUE(refused(roles_equal(*role_chain(kMaxDepth + 1), *role_chain(kMaxDepth + 1))));
  // A root difference answers before the walk reaches the limit.
  const auto answer = roles_equal(*role_chain(kMaxDepth + 1, "a"), *role_chain(kMaxDepth + 1, "b"));
  ASSERT_TRUE(answer.ok());
  EXPECT_FALSE(answer.value());
  // Shared sub-trees are skipped, so the shared deep part is never reached.
  const auto shared = role_chain(kMaxDepth + 5);
  EXPECT_TRUE(equal(roles_equal(*role("top", {}, {shared}), *role("top", {}, {shared}))));
}

TEST(RoleDefinitionsEqual, DeepChainsOnASmallStack) {
  testing::run_on_small_stack([] {
    const auto chain = definition_chain(100000);
    EXPECT_TRUE(equal(role_definitions_equal(*chain, *chain)));
    EXPECT_TRUE(refused(role_definitions_equal(*chain, *definition_chain(100000))));
    EXPECT_TRUE(equal(role_definitions_equal(*definition_chain(kMaxDepth), *definition_chain(kMaxDepth))));
    EXPECT_TRUE(
        refused(role_definitions_equal(*definition_chain(kMaxDepth + 1), *definition_chain(kMaxDepth + 1))));
  });
}

// Each level holds the next one twice: 2^levels paths through `levels` records.
RoleDefinitionRef doubled_chain(int levels, std::string_view leaf_name) {
  RoleDefinitionRef chain = new_role_definition(leaf_name, {}, {}, {});
  for (int i = 1; i < levels; ++i) chain = new_role_definition("level", {}, {}, {chain, chain});
  return chain;
}

TEST(RoleDefinitionsEqual, AReusedSubTreeIsWalkedOncePerPair) {
  EXPECT_TRUE(equal(role_definitions_equal(*doubled_chain(64, "leaf"), *doubled_chain(64, "leaf"))));
  const auto differ = role_definitions_equal(*doubled_chain(64, "leaf"), *doubled_chain(64, "other"));
  ASSERT_TRUE(differ.ok());
  EXPECT_FALSE(differ.value());
}

TEST(RoleDefinitionsEqual, AReusedSubTreeMetDeeperIsWalkedAgainAgainstTheLimit) {
  // The shared chain fits below the root, but not below the long branch.
  auto tree = [](std::size_t long_branch) {
    const RoleDefinitionRef shared = definition_chain(600);
    RoleDefinitionRef branch = shared;
    for (std::size_t i = 0; i < long_branch; ++i)
      branch = new_role_definition("level", {}, {"org"}, {branch});
    return new_role_definition("root", {}, {}, {shared, branch});
  };
  EXPECT_TRUE(equal(role_definitions_equal(*tree(300), *tree(300))));
  EXPECT_TRUE(refused(role_definitions_equal(*tree(500), *tree(500))));
}

TEST(RoleDefinitionsEqual, EntriesCompareArgumentsAsSetsAndDefinitionsByValue) {
  auto entry = [](std::vector<std::pair<std::string, std::string>> args, ActionSet actions) {
    PermissionEntry e;
    e.definition = std::make_shared<const PermissionDefinition>(
        PermissionDefinition{new_resource_definition("walk_jobs", {{"org", Wildcard::Wildcard}}, {})});
    ArgMap fixed;
    for (auto& [key, value] : args) fixed.insert_or_assign(key, make_shared_text(value));
    e.args = std::move(fixed);
    e.actions = actions;
    return e;
  };
  auto with = [](PermissionEntry e) { return new_role_definition("d", {std::move(e)}, {}, {}); };
  EXPECT_TRUE(equal(role_definitions_equal(*with(entry({{"a", "1"}, {"b", "2"}}, 8)),
                                           *with(entry({{"b", "2"}, {"a", "1"}}, 8)))));
  EXPECT_FALSE(equal(role_definitions_equal(*with(entry({{"a", "1"}}, 8)), *with(entry({{"a", "2"}}, 8)))));
  EXPECT_FALSE(equal(role_definitions_equal(*with(entry({}, 8)), *with(entry({}, 16)))));
}

TEST(AllPermissions, MergesPerFiledResourceAndExpandsASharedSubRoleOnce) {
  const auto shared = role("shared", {on_jobs("acme", 16)}, {role("leaf", {on_jobs("beta", 1)})});
  const auto top = role("top", {on_jobs("acme", 8), on_jobs("acme", 8, "alias")}, {shared, shared});
  const auto merged = all_permissions(*top);
  ASSERT_TRUE(merged.ok());
  ASSERT_EQ(merged.value().size(), 3u);
  EXPECT_EQ(merged.value()[0].actions, 8 | 16);
  EXPECT_EQ(*merged.value()[1].resource_name, "alias");
  EXPECT_EQ(*merged.value()[2].resource.values->at(0), "beta");
}

TEST(AllPermissions, AMergedRoleIsNotDescendedAndTheDepthIsChecked) {
  auto built = make_role(make_shared_text("built"), {}, make_shared_names({}), {on_jobs("acme", 8)},
                         {role("sub", {on_jobs("beta", 16)})});
  built->merged = true;
  const auto merged = all_permissions(*built);
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(merged.value().size(), 1u);
  EXPECT_TRUE(all_permissions(*role_chain(kMaxDepth)).ok());
  auto deep = all_permissions(*role_chain(kMaxDepth + 1));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().kind(), ErrorKind::Recursion);
}

TEST(TreeWalks, ThreadsShareTreesWhileTheyCompareMergeAndRelease) {
  constexpr int kThreads = 4;
  RoleRef shared = role("shared", {on_jobs("acme", 16)}, {role_chain(50)});
  std::vector<std::thread> threads;
  std::vector<int> agreed(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&agreed, t, mine = role("top", {on_jobs("acme", 8)}, {shared})] {
      const RoleRef twin =
          role("top", {on_jobs("acme", 8)}, {role("shared", {on_jobs("acme", 16)}, {role_chain(50)})});
      for (int i = 0; i < 50; ++i) {
        const auto merged = all_permissions(*mine);
        agreed[t] += equal(roles_equal(*mine, *twin)) && merged.ok() && merged.value().size() == 1;
      }
    });
  }
  shared.reset();
  for (auto& thread : threads) thread.join();
  for (const int count : agreed) EXPECT_EQ(count, 50);
}

}  // namespace
}  // namespace brevink
