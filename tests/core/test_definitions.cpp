#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/definitions.h"
#include "small_stack.h"

namespace brevink {
namespace {

constexpr Wildcard W = Wildcard::Wildcard;
constexpr Wildcard S = Wildcard::Specified;

std::shared_ptr<ResourceDefinition> definition(std::string_view name, std::vector<FieldRule> args,
                                               std::vector<Action> additional = {}) {
  return new_resource_definition(name, std::move(args), std::move(additional));
}

TEST(ResourceDefinition, RepeatedArgumentsCollapseToTheFirstPlaceAndLaterRule) {
  const auto d = definition("def_jobs", {{"org", W}, {"env", S}, {"org", S}}, {Action::R, Action::R});
  EXPECT_EQ(d->args, (std::vector<FieldRule>{{"org", S}, {"env", S}}));
  EXPECT_EQ(d->resource_type->fields, d->args);
  EXPECT_EQ(d->resource_type,
            intern_resource_type("def_jobs", std::vector<FieldRule>{{"org", W}, {"env", S}, {"org", S}}));
  EXPECT_EQ(*d->resource_name, "def_jobs");
  EXPECT_EQ(d->additional_actions, (std::vector<Action>{Action::R, Action::R}));
  EXPECT_TRUE(d->is_explicit);
}

TEST(ResourceDefinition, SharesTheInternedTypeOfAnEqualDefinition) {
  const auto a = definition("def_share", {{"org", W}, {"env", S}});
  const auto b = definition("def_share", {{"env", S}, {"org", W}});
  EXPECT_EQ(a->resource_type, b->resource_type);
  EXPECT_EQ(b->args, (std::vector<FieldRule>{{"env", S}, {"org", W}}));
}

TEST(ResourceDefinition, Equality) {
  using Actions = std::vector<Action>;
  const auto base = definition("eq", {{"org", W}, {"env", S}}, {Action::R, Action::W});
  struct Case {
    const char* label;
    std::shared_ptr<ResourceDefinition> other;
    bool equal;
  };
  const Case cases[] = {
      {"args in another order", definition("eq", {{"env", S}, {"org", W}}, {Action::R, Action::W}), true},
      {"actions in another order", definition("eq", {{"org", W}, {"env", S}}, {Action::W, Action::R}), false},
      {"an action repeated", definition("eq", {{"org", W}, {"env", S}}, {Action::R, Action::W, Action::W}),
       false},
      {"another name", definition("eq2", {{"org", W}, {"env", S}}, {Action::R, Action::W}), false},
      {"another rule", definition("eq", {{"org", S}, {"env", S}}, {Action::R, Action::W}), false},
      {"an arg fewer", definition("eq", {{"org", W}}, {Action::R, Action::W}), false},
      {"an arg renamed", definition("eq", {{"org", W}, {"envs", S}}, {Action::R, Action::W}), false},
  };
  EXPECT_TRUE(resource_definitions_equal(*base, *base));
  for (const auto& c : cases) {
    EXPECT_EQ(resource_definitions_equal(*base, *c.other), c.equal) << c.label;
    EXPECT_EQ(resource_definitions_equal(*c.other, *base), c.equal) << c.label;
  }
  auto unflagged = definition("eq", {{"org", W}, {"env", S}}, Actions{Action::R, Action::W});
  unflagged->is_explicit = false;
  EXPECT_TRUE(resource_definitions_equal(*base, *unflagged));
}

RoleDefinitionRef role_definition(std::string_view name, std::vector<RoleDefinitionRef> subs = {}) {
  return new_role_definition(name, {}, {"org", "org"}, std::move(subs));
}

TEST(RoleDefinition, StoresWhatItIsGivenAndComputesTheDepth) {
  const auto leaf = role_definition("leaf");
  EXPECT_EQ(leaf->depth, 1u);
  EXPECT_EQ(*leaf->args, (std::vector<std::string>{"org", "org"}));
  const auto three = role_definition("three", {role_definition("two", {leaf})});
  EXPECT_EQ(three->depth, 3u);
  const auto root = role_definition("root", {leaf, three});
  EXPECT_EQ(root->depth, 4u);
  EXPECT_EQ(*root->name, "root");
  ASSERT_EQ(root->sub_role_definitions.size(), 2u);
  EXPECT_EQ(root->sub_role_definitions[0], leaf);
}

TEST(RoleDefinition, DepthSaturates) {
  auto deepest = std::make_shared<RoleDefinition>();
  deepest->depth = UINT64_MAX;
  EXPECT_EQ(role_definition("top", {deepest})->depth, UINT64_MAX);
}

TEST(RoleDefinition, PermissionEntriesStayInClauseOrder) {
  const auto jobs = std::make_shared<const PermissionDefinition>(
      PermissionDefinition{definition("def_entries", {{"org", W}})});
  std::vector<PermissionEntry> entries(2);
  entries[0].definition = jobs;
  entries[0].actions = action_bit(Action::R);
  entries[1].definition = jobs;
  entries[1].actions = action_bit(Action::W);
  ArgMap fixed;
  fixed.insert_or_assign("org", make_shared_text("acme"));
  entries[1].args = std::move(fixed);
  const auto d = new_role_definition("entries", std::move(entries), {}, {});
  ASSERT_EQ(d->permission_definitions.size(), 2u);
  EXPECT_EQ(d->permission_definitions[0].actions, action_bit(Action::R));
  EXPECT_EQ(*d->permission_definitions[1].args.map().at("org"), "acme");
}

TEST(RoleDefinitionRelease, ALongChainDropsOnASmallStack) {
  std::weak_ptr<const RoleDefinition> deepest;
  testing::run_on_small_stack([&deepest] {
    RoleDefinitionRef chain = role_definition("level");
    deepest = chain;
    for (int i = 0; i < 100000; ++i) chain = role_definition("level", {chain});
    EXPECT_EQ(chain->depth, 100001u);
    chain.reset();
  });
  EXPECT_TRUE(deepest.expired());
}

TEST(RoleDefinitionRelease, ASharedSubtreeSurvivesOneParent) {
  const auto grandchild = role_definition("grandchild");
  auto child = role_definition("child", {grandchild});
  std::weak_ptr<const RoleDefinition> watch_child = child;
  auto first = role_definition("first", {child});
  auto second = role_definition("second", {child});
  child.reset();
  first.reset();
  ASSERT_FALSE(watch_child.expired());
  const auto& kept = second->sub_role_definitions[0];
  ASSERT_EQ(kept->sub_role_definitions.size(), 1u);
  EXPECT_EQ(kept->sub_role_definitions[0], grandchild);
  second.reset();
  EXPECT_TRUE(watch_child.expired());
  EXPECT_EQ(grandchild.use_count(), 1);
}

}  // namespace
}  // namespace brevink
