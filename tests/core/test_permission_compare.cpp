// Equality, keyed hashes and the one-permission grant test behind the host
// classes' ==, hash() and `in`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/check/permission_compare.h"
#include "memory_host.h"

namespace brevink {
namespace {

constexpr SipKey kKey{1, 2};

ResourceTypeRef jobs_type() {
  const FieldRule fields[] = {{"org", Wildcard::PartialWildcard}, {"env", Wildcard::Specified}};
  return intern_resource_type("jobs", fields);
}

Permission permission(ResourceTypeRef type, std::string org, ActionSet actions, std::string name = "jobs") {
  return Permission{new_resource(std::move(type), {make_shared_text(org), make_shared_text("prod")}),
                    make_shared_text(name), actions};
}

constexpr ActionSet kR = action_bit(Action::R);
constexpr ActionSet kRW = kR | action_bit(Action::W);

TEST(PermissionCompare, EqualPermissionsHashAlikeWhateverTheirValueLists) {
  const Permission a = permission(jobs_type(), "acme", kR);
  const Permission b = permission(jobs_type(), "acme", kR);
  ASSERT_NE(a.resource.values, b.resource.values);
  EXPECT_TRUE(permissions_equal(a, b));
  EXPECT_EQ(permission_keyed_hash(a, kKey), permission_keyed_hash(b, kKey));
  EXPECT_EQ(resource_keyed_hash(a.resource, kKey), resource_keyed_hash(b.resource, kKey));
  EXPECT_NE(permission_keyed_hash(a, kKey), permission_keyed_hash(a, SipKey{2, 1}));
}

TEST(PermissionCompare, AnyDifferenceMakesThemUnequal) {
  const Permission base = permission(jobs_type(), "acme", kR);
  const FieldRuleView views[] = {{"org", Wildcard::PartialWildcard}, {"env", Wildcard::Specified}};
  const std::vector<Permission> others = {
      permission(jobs_type(), "acme", kRW),
      permission(jobs_type(), "other", kR),
      permission(jobs_type(), "acme", kR, "pipelines"),
      // Same name, fields and values, but a type record of its own.
      permission(new_private_resource_type("jobs", views), "acme", kR),
  };
  for (const Permission& other : others) EXPECT_FALSE(permissions_equal(base, other));
}

TEST(PermissionCompare, GrantsNeedActionsNameAndResource) {
  testing::MemoryHost host;
  const Permission granting = permission(jobs_type(), "acme-*", kRW);
  struct Case {
    Permission requested;
    bool granted;
  };
  const Case cases[] = {
      {permission(jobs_type(), "acme-eu", kR), true},
      {permission(jobs_type(), "acme-eu", kRW | action_bit(Action::D)), false},
      {permission(jobs_type(), "acme-eu", kR, "other"), false},
      {permission(jobs_type(), "beta", kR), false},
  };
  for (const Case& c : cases) {
    const Result<bool> granted = permission_grants(granting, c.requested, host);
    ASSERT_TRUE(granted.ok());
    EXPECT_EQ(granted.value(), c.granted) << *(*c.requested.resource.values)[0];
  }
}

}  // namespace
}  // namespace brevink
