#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "engine/model/role.h"
#include "small_stack.h"

namespace brevink {
namespace {

Permission permission_on(std::string_view resource_name, ActionSet actions) {
  const auto type = intern_resource_type(resource_name, std::vector<FieldRuleView>{});
  return Permission{new_resource(type, {}), make_shared_text(resource_name), actions};
}

std::shared_ptr<Role> role(std::string_view name, std::vector<Permission> permissions = {},
                           std::vector<RoleRef> subs = {}) {
  return make_role(make_shared_text(name), {}, make_shared_names({}), std::move(permissions),
                   std::move(subs));
}

std::vector<std::uint32_t> positions(const Role& r, std::string_view name) {
  const auto found = r.index.find(name);
  if (found == r.index.end()) return {};
  return {found->second.begin(), found->second.end()};
}

TEST(MakeRole, IndexesPermissionsByResourceName) {
  const auto r = role("indexed", {permission_on("a", 8), permission_on("b", 16), permission_on("a", 1)});
  EXPECT_EQ(positions(*r, "a"), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(positions(*r, "b"), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(r->index.size(), 2u);
  EXPECT_FALSE(r->merged);
  EXPECT_EQ(role("empty")->index.size(), 0u);
}

// The first grant tests of a shared role race to make its grant block: one
// block wins and every thread reads that one.
TEST(GrantBlock, ThreadsRacingOnAFreshRoleShareOneBlock) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 20; ++round) {
    const RoleRef shared =
        role("raced", {permission_on("a", 8), permission_on("b", 16), permission_on("a", 1)});
    std::vector<const GrantBlock*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&shared, &seen, i] { seen[i] = &shared->grant_block(); });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), seen[0]), kThreads);
    ASSERT_EQ(seen[0]->grants().size(), 3u);
    EXPECT_EQ(seen[0]->grants()[1].actions, 16);
  }
}

TEST(MakeRole, KeepsArgumentsAndComputesTheDepth) {
  ArgMap args;
  args.insert_or_assign("org", make_shared_text("acme"));
  args.insert_or_assign("env", make_shared_text("eu"));
  args.insert_or_assign("org", make_shared_text("beta"));
  const auto leaf = role("leaf");
  const auto mid = role("mid", {}, {leaf});
  const auto r =
      make_role(make_shared_text("top"), std::move(args), make_shared_names({"org"}), {}, {leaf, mid});
  EXPECT_EQ(r->depth, 3u);
  ASSERT_EQ(r->args.size(), 2u);
  EXPECT_EQ(r->args.begin()->first, "org");
  EXPECT_EQ(*r->args.begin()->second, "beta");
  EXPECT_EQ(*r->arg_list, (std::vector<std::string>{"org"}));
}

TEST(RoleRelease, ALongChainDropsOnASmallStack) {
  std::weak_ptr<const Role> deepest;
  testing::run_on_small_stack([&deepest] {
    RoleRef chain = role("level", {permission_on("chain", 8)});
    deepest = chain;
    for (int i = 0; i < 100000; ++i) chain = role("level", {}, {chain});
    chain.reset();
  });
  EXPECT_TRUE(deepest.expired());
}

TEST(RoleRelease, ASharedSubtreeSurvivesOneParent) {
  const RoleRef grandchild = role("grandchild", {permission_on("g", 8)});
  RoleRef child = role("child", {}, {grandchild});
  std::weak_ptr<const Role> watch_child = child;
  RoleRef first = role("first", {}, {child});
  RoleRef second = role("second", {}, {child});
  child.reset();
  first.reset();
  ASSERT_FALSE(watch_child.expired());
  const RoleRef& kept = second->sub_roles[0];
  ASSERT_EQ(kept->sub_roles.size(), 1u);
  EXPECT_EQ(kept->sub_roles[0], grandchild);
  EXPECT_EQ(positions(*kept->sub_roles[0], "g"), (std::vector<std::uint32_t>{0}));
  second.reset();
  EXPECT_TRUE(watch_child.expired());
}

TEST(RoleRelease, ParentsDroppedOnManyThreadsReleaseASharedTreeOnce) {
  RoleRef shared = role("shared", {}, {role("below")});
  std::weak_ptr<const Role> watch = shared;
  std::vector<RoleRef> parents;
  for (int i = 0; i < 8; ++i) parents.push_back(role("parent", {}, {shared}));
  shared.reset();
  std::vector<std::thread> threads;
  // Each thread reads the shared tree before letting go: whichever drops it
  // last must see those reads finished before the tree is taken apart.
  std::vector<std::size_t> seen(parents.size());
  for (std::size_t i = 0; i < parents.size(); ++i) {
    threads.emplace_back([&seen, i, p = std::move(parents[i])]() mutable {
      const Role& below = *p->sub_roles[0]->sub_roles[0];
      seen[i] = below.name->size() + below.sub_roles.size();
      p.reset();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(seen, std::vector<std::size_t>(parents.size(), 5));
}

}  // namespace
}  // namespace brevink
