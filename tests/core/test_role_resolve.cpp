#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "definition_file_support.h"
#include "engine/build/role_build.h"
#include "engine/resolve/role_resolve.h"
#include "memory_host.h"

namespace brevink {
namespace {

using testing::describe_error;
using testing::describe_role;
using testing::MemoryHost;

// What the host's argument object stands for until the role is finished.
struct HostArgs {
  std::string key;
  std::vector<std::string> names;
  bool convertible;
};

// A role table that behaves as the host's: argument objects converted only
// when a role is finished, every call logged, and the key search able to meet
// a key the engine cannot represent.
class HostLikeTable final : public RoleSource {
 public:
  struct Role {
    std::vector<std::string> body;
    std::vector<std::string> args;
    bool args_convertible = true;
  };

  // An entry without a role stands for a key whose value is None.
  void add(std::string key, std::optional<Role> role) {
    roles_.emplace_back(std::move(key), std::move(role));
  }

  Result<std::optional<RoleEntry>> enter_role(std::string_view key) override {
    log.push_back("enter " + std::string(key));
    for (const auto& [name, role] : roles_) {
      if (name != key) continue;
      if (!role) break;
      body_.assign(role->body.begin(), role->body.end());
      auto* args = new HostArgs{name, role->args, role->args_convertible};
      HostRef host_args(args, [](void* object) { delete static_cast<HostArgs*>(object); });
      return std::optional<RoleEntry>(RoleEntry{body_, PendingArgs{{}, std::move(host_args)}});
    }
    return std::optional<RoleEntry>();
  }

  Result<std::optional<std::string_view>> find_sub_role_key(std::string_view name) override {
    log.push_back("keys " + std::string(name));
    if (unrepresentable_key) return EngineError::legacy_fallback();
    for (const auto& [key, role] : roles_) {
      if (role_name_of(key) == name) return std::optional<std::string_view>(key);
    }
    return std::optional<std::string_view>();
  }

  Result<std::vector<std::string>> declared_args(PendingArgs pending) override {
    std::unique_ptr<HostArgs> args(static_cast<HostArgs*>(pending.host_args.release()));
    log.push_back("args " + args->key);
    if (!args->convertible) return EngineError::type("role_args must be a list of strings");
    return std::move(args->names);
  }

  std::vector<std::string> log;
  bool unrepresentable_key = false;

 private:
  std::vector<std::pair<std::string, std::optional<Role>>> roles_;
  std::vector<std::string_view> body_;
};

// Resources as the host finds them: a name listed in `legacy` holds a value
// the engine cannot represent.
class HostLikeResources final : public ResourceLookup {
 public:
  Result<std::shared_ptr<const ResourceDefinition>> lookup_resource_definition(
      std::string_view name) override {
    if (name == "legacy") return EngineError::legacy_fallback();
    return memory.lookup_resource_definition(name);
  }
  MemoryHost memory;
};

class RoleResolveTest : public ::testing::Test {
 protected:
  RoleResolveTest() {
    resources.memory.resources["jobs"] =
        testing::resource_definition("rr_jobs", {{"team", Wildcard::Wildcard}});
  }

  Result<RoleDefinitionRef> resolve(std::string_view root) {
    return resolve_role_definition(table, root, resources, memo, records);
  }

  std::string outcome(std::string_view root) {
    Result<RoleDefinitionRef> resolved = resolve(root);
    return resolved.ok() ? describe_role(**resolved) : describe_error(resolved.error());
  }

  HostLikeTable table;
  HostLikeResources resources;
  RoleMemo memo;
  RoleRecords records;
};

// Names come from the role's argument object, not from its signature; a
// clause's own "/" arguments are never read.
TEST_F(RoleResolveTest, ResolvesDepthFirstAndConvertsArgumentsLast) {
  table.add("admin/team", HostLikeTable::Role{{"r+w:jobs/team", "viewer/x"}, {"org"}});
  table.add("viewer/scope", HostLikeTable::Role{{"r:jobs/scope"}, {"scope"}});
  EXPECT_EQ(outcome("admin/team"), "admin[org](r+w:rr_jobs; viewer[scope](r:rr_jobs;))");
  EXPECT_EQ(table.log, (std::vector<std::string>{"enter admin/team", "keys viewer", "enter viewer/scope",
                                                 "args viewer/scope", "args admin/team"}));
  EXPECT_EQ(outcome("admin"), "Key: Role admin not found in role definitions");
}

TEST_F(RoleResolveTest, Errors) {
  table.add("admin", HostLikeTable::Role{{"viewer/b"}, {}});
  table.add("viewer/a", std::nullopt);
  table.add("viewer/b", HostLikeTable::Role{{}, {}});
  table.add("loop", HostLikeTable::Role{{"ring"}, {}});
  table.add("ring/x", HostLikeTable::Role{{"loop/y"}, {}});
  table.add("lost", HostLikeTable::Role{{"ghost/x"}, {}});
  table.add("outer", HostLikeTable::Role{{"inner"}, {}, false});
  table.add("inner", HostLikeTable::Role{{"w+x:jobs"}, {}, false});
  table.add("badargs", HostLikeTable::Role{{"r:jobs"}, {}, false});
  table.add("none", std::nullopt);
  const std::pair<std::string, std::string> cases[] = {
      // The first key with the name has no value: a missing role, not the next key.
      {"admin", "Key: Role viewer/a not found in role definitions"},
      {"none", "Key: Role none not found in role definitions"},
      {"loop", "Recursion:"},
      {"lost", "Key: Sub-role ghost/x not found in role definitions"},
      // The deeper error is met before either role's arguments are converted.
      {"outer", "ActionsNotAllowed: rr_jobs x"},
      {"badargs", "Type: role_args must be a list of strings"},
  };
  for (const auto& [root, expected] : cases) EXPECT_EQ(outcome(root), expected) << root;
}

TEST_F(RoleResolveTest, WhatTheEngineCannotRepresentStopsTheWalkAsAFallback) {
  table.add("admin", HostLikeTable::Role{{"r:legacy"}, {}});
  table.add("ops", HostLikeTable::Role{{"r:jobs", "viewer"}, {}});
  table.add("viewer", HostLikeTable::Role{{}, {}});
  Result<RoleDefinitionRef> by_resource = resolve("admin");
  ASSERT_FALSE(by_resource.ok());
  EXPECT_TRUE(by_resource.error().is_legacy_fallback());

  table.unrepresentable_key = true;
  Result<RoleDefinitionRef> by_key = resolve("ops");
  ASSERT_FALSE(by_key.ok());
  EXPECT_TRUE(by_key.error().is_legacy_fallback());
  // A tree without sub-role clauses never searches the keys.
  EXPECT_EQ(outcome("viewer"), "viewer[](;)");
}

TEST_F(RoleResolveTest, ASubRoleIsResolvedOncePerMemo) {
  table.add("admin", HostLikeTable::Role{{"viewer", "ops", "viewer/other"}, {}});
  table.add("ops", HostLikeTable::Role{{"viewer"}, {}});
  table.add("viewer", HostLikeTable::Role{{"r:jobs"}, {}});
  const RoleDefinitionRef admin = testing::must(resolve("admin"));
  const auto& subs = admin->sub_role_definitions;
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_EQ(subs[0], subs[2]);
  EXPECT_EQ(subs[1]->sub_role_definitions.at(0), subs[0]);
  EXPECT_EQ(resources.memory.resource_lookups, 1);

  // A later root of the same memo shares the records and enters nothing.
  table.log.clear();
  EXPECT_EQ(testing::must(resolve("ops")), subs[1]);
  EXPECT_TRUE(table.log.empty());
}

// A memoised record joins a chain only when the chain stays within the limit.
TEST_F(RoleResolveTest, AMemoisedSubRoleMustFitUnderTheDepthLimit) {
  table.add("top", HostLikeTable::Role{{"mid"}, {}});
  table.add("mid", HostLikeTable::Role{{"deep"}, {}});
  table.add("deep", HostLikeTable::Role{{}, {}});
  RoleDefinitionRef deep = testing::role_definition("deep", {});
  for (std::uint64_t depth = 1; depth < kMaxDepth - 1; ++depth) {
    deep = testing::role_definition("deep", {}, {}, {deep});
  }
  ASSERT_EQ(deep->depth, kMaxDepth - 1);
  memo["deep"] = deep;
  EXPECT_EQ(testing::must(resolve("mid"))->depth, kMaxDepth);

  memo.erase("mid");
  memo.erase("deep");
  memo["deep"] = testing::role_definition("deep", {}, {}, {deep});
  Result<RoleDefinitionRef> too_deep = resolve("mid");
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error().kind(), ErrorKind::Recursion);
}

}  // namespace
}  // namespace brevink
