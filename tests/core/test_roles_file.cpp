#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "definition_file_support.h"
#include "engine/build/role_build.h"
#include "memory_host.h"
#include "small_stack.h"
#include "yaml/roles_file.h"

namespace brevink {
namespace {

using testing::describe_role;
using testing::document_of;
using testing::MemoryHost;

class RolesFileTest : public ::testing::Test {
 protected:
  RolesFileTest() {
    host.resources["jobs"] = testing::resource_definition("ro_jobs", {{"team", Wildcard::Wildcard}});
    host.resources["services"] = new_resource_definition("ro_services", {}, {Action::Deploy});
  }

  Result<RoleDefinitionMap> load_map(std::string_view text) {
    document = document_of(text);
    return roles_from_document(document.root(), host);
  }

  // Both ways of reading a document must agree, though the one that takes the
  // document releases its tree before any role is resolved (an error's text
  // must not point into it).
  std::string load(std::string_view text) {
    Result<RoleDefinitionMap> loaded = load_map(text);
    const std::string held = describe(loaded);
    Result<RoleDefinitionMap> released = roles_from_document(document_of(text), host);
    EXPECT_EQ(describe(released), held) << text;
    return held;
  }

  static std::string describe(Result<RoleDefinitionMap>& loaded) {
    return testing::describe_map_or_error(loaded, [](const RoleDefinition& d) { return describe_role(d); });
  }

  MemoryHost host;
  YamlDocument document{nullptr, nullptr, true};
};

struct Case {
  std::string text;
  std::string expected;
};

TEST_F(RolesFileTest, ReadsSignaturesBodiesAndSubRoles) {
  const Case cases[] = {
      {"{}", ""},
      {"{admin: []}", "admin = admin[](;)"},
      {"{'admin/x,y': []}", "admin = admin[x,y](;)"},
      {"{'admin/x,,y': [], 'ops/': []}", "admin = admin[x,,y](;) | ops = ops[](;)"},
      {"{admin/team: ['r+w+r:jobs/team,{team=core, env = eu }', 'deploy+r:services']}",
       "admin = admin[team](r+w:ro_jobs,team=core,env=eu deploy+r:ro_services;)"},
      // Pairs whose value is not a list are skipped whatever their key.
      {"admin:\nviewer: []\n", "viewer = viewer[](;)"},
      {"{admin: {a: 1}, viewer: [], 1: x, true: ~}", "viewer = viewer[](;)"},
      // Sub-roles point forwards or backwards and keep their own signature's names.
      {"{admin: [viewer/x], viewer/scope: ['r:jobs']}",
       "admin = admin[](; viewer[scope](r:ro_jobs;)) | viewer = viewer[scope](r:ro_jobs;)"},
      {"{viewer: ['r:jobs'], admin: [viewer]}",
       "viewer = viewer[](r:ro_jobs;) | admin = admin[](; viewer[](r:ro_jobs;))"},
      // One entry per role name: the first position, the last signature's definition.
      {"{admin/a: ['r:jobs'], ops: [], admin/b: ['w:jobs']}",
       "admin = admin[b](w:ro_jobs;) | ops = ops[](;)"},
      // A sub-role clause takes the first signature with its name.
      {"{admin: [viewer/b], viewer/a: [], viewer/b: ['r:jobs']}",
       "admin = admin[](; viewer[a](;)) | viewer = viewer[b](r:ro_jobs;)"},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.text), c.expected) << c.text;
}

TEST_F(RolesFileTest, FormatAndResolutionErrors) {
  const Case cases[] = {
      {"", "Type: roles: the document is empty, expected a mapping at the top level"},
      {"[a]", "Type: roles: expected a mapping at the top level, found list (line 1, column 1)"},
      {"{1: []}", "Type: role signatures must be strings, found int (line 1, column 2)"},
      {"{admin: [r, 1]}", "Type: role 'admin': body items must be strings, found int (line 1, column 13)"},
      {"{admin/x: [[r:jobs]]}",
       "Type: role 'admin/x': body items must be strings, found list (line 1, column 12)"},
      {"admin:\n  - 'r:jobs'\n  - ~\n",
       "Type: role 'admin': body items must be strings, found NoneType (line 3, column 5)"},
      {"{admin: [viewer]}", "Key: Sub-role viewer not found in role definitions"},
      {"{admin: [viewer/x]}", "Key: Sub-role viewer/x not found in role definitions"},
      // A key without a value is no role, so nothing can name it.
      {"admin: [viewer]\nviewer:\n", "Key: Sub-role viewer not found in role definitions"},
      {"{admin: [admin]}", "Recursion:"},
      {"{admin: [ops], ops: [viewer], viewer: [admin]}", "Recursion:"},
      {"{admin: ['r:nothing']}", "Key: nothing"},
      // A body clause cuts the resource name at "{", so the comma stays in it.
      {"{admin: ['r:jobs,{k=v}']}", "Key: jobs,"},
      {"{admin: ['deploy+x+r:jobs']}", "ActionsNotAllowed: ro_jobs deploy x"},
      {"{admin: ['r:a:b']}", "Unpack: r a b"},
      {"{admin: ['r:jobs,{k=v']}", "MissingClosingBrace: jobs,{k=v"},
      // The whole document's format is checked before any role is resolved.
      {"{admin: [ghost], 1: []}", "Type: role signatures must be strings, found int (line 1, column 18)"},
      // Resolution errors come in walk order: the sub-role's before the parent's later clause.
      {"{admin: [viewer, 'r:nothing'], viewer: ['x:jobs']}", "ActionsNotAllowed: ro_jobs x"},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.text), c.expected) << c.text;
}

// A resolution error notes the role whose body holds the failing clause (the
// sub-role's own, when the walk got there from a parent) and its signature's
// place; the document's format errors carry their place in the message. The
// place is the same when the tree is gone before the roles are resolved.
TEST_F(RolesFileTest, AResolutionErrorNotesItsRoleAndPlace) {
  const Case cases[] = {
      {"admin:\n  - 'r:nothing'\n", "while loading role 'admin' (roles.yaml, line 1, column 1)"},
      {"{a: [], admin/x: [viewer]}", "while loading role 'admin/x' (roles.yaml, line 1, column 9)"},
      {"admin: [viewer]\nviewer: ['deploy:jobs']\n",
       "while loading role 'viewer' (roles.yaml, line 2, column 1)"},
      {"admin: [ops]\nops: ['r:jobs,{k']\n", "while loading role 'ops' (roles.yaml, line 2, column 1)"},
      {"a: [b]\nb: [c]\nc: [a]\n", "while loading role 'c' (roles.yaml, line 3, column 1)"},
      // A repeated signature keeps the place it was first written at.
      {"ok: []\nadmin: 1\nadmin: ['r:nothing']\n",
       "while loading role 'admin' (roles.yaml, line 2, column 1)"},
      {"{admin: [1]}", ""},
  };
  const auto file_name = [] { return std::string("roles.yaml"); };
  for (const Case& c : cases) {
    document = document_of(c.text);
    Result<RoleDefinitionMap> held = roles_from_document(document.root(), host, file_name);
    Result<RoleDefinitionMap> released = roles_from_document(document_of(c.text), host, file_name);
    for (Result<RoleDefinitionMap>* loaded : {&held, &released}) {
      ASSERT_FALSE(loaded->ok()) << c.text;
      const auto& notes = loaded->error().notes();
      EXPECT_EQ(notes.empty() ? "" : notes.front(), c.expected) << c.text;
      EXPECT_LE(notes.size(), 1u) << c.text;
    }
  }
  const std::vector<std::string> unnamed{"while loading role 'admin' (line 1, column 2)"};
  EXPECT_EQ(load_map("{admin: ['r:nothing']}").error().notes(), unnamed);
  EXPECT_EQ(roles_from_document(document_of("{admin: ['r:nothing']}"), host).error().notes(), unnamed);
}

TEST_F(RolesFileTest, ResourcesAreAskedOnlyForTheClausesThatNameThem) {
  EXPECT_EQ(load("{admin: [viewer], viewer: []}"), "admin = admin[](; viewer[](;)) | viewer = viewer[](;)");
  EXPECT_EQ(host.resource_lookups, 0);
}

TEST_F(RolesFileTest, ARoleReachedFromSeveralPlacesIsResolvedOnce) {
  Result<RoleDefinitionMap> loaded =
      load_map("{admin: [viewer, ops, viewer], ops: [viewer], viewer: ['r:jobs']}");
  ASSERT_TRUE(loaded.ok()) << testing::describe_error(loaded.error());
  const RoleDefinitionRef& viewer = loaded->at("viewer");
  const RoleDefinitionRef& ops = loaded->at("ops");
  const RoleDefinitionRef& admin = loaded->at("admin");
  ASSERT_EQ(admin->sub_role_definitions.size(), 3u);
  EXPECT_EQ(admin->sub_role_definitions[0], viewer);
  EXPECT_EQ(admin->sub_role_definitions[1], ops);
  EXPECT_EQ(admin->sub_role_definitions[2], viewer);
  EXPECT_EQ(ops->sub_role_definitions.at(0), viewer);
  EXPECT_EQ(host.resource_lookups, 1);
  EXPECT_EQ(admin->depth, 3u);
}

// Clauses never share a permission definition, even on one resource.
TEST_F(RolesFileTest, EachClauseHasItsOwnPermissionDefinition) {
  Result<RoleDefinitionMap> loaded = load_map("{admin: ['r:jobs', 'w:jobs']}");
  ASSERT_TRUE(loaded.ok());
  const auto& entries = loaded->at("admin")->permission_definitions;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[0].definition, entries[1].definition);
  EXPECT_EQ(entries[0].definition->resource_definition, host.resources["jobs"]);
}

// The records of a file live in memory of their own, which must stay while any
// one record is held: here a sub-role and a permission definition, kept after
// the map and the loader are gone.
TEST_F(RolesFileTest, ARecordKeptFromAFileOutlivesTheRest) {
  RoleDefinitionRef kept;
  std::shared_ptr<const PermissionDefinition> permission;
  {
    Result<RoleDefinitionMap> loaded = load_map(
        "{admin/team: [viewer, 'w:jobs/a,{team=x}'], 'viewer/team': ['r:jobs/a,{team=x}', 'r:jobs']}");
    ASSERT_TRUE(loaded.ok()) << testing::describe_error(loaded.error());
    kept = loaded->at("admin")->sub_role_definitions.at(0);
    permission = loaded->at("admin")->permission_definitions.at(0).definition;
  }
  document = YamlDocument{nullptr, nullptr, true};
  Result<RoleDefinitionMap> again = load_map("{'viewer/team': ['r:jobs/a,{team=x}', 'r:jobs']}");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(describe_role(*kept), describe_role(*again->at("viewer")));
  EXPECT_EQ(*kept->args, std::vector<std::string>{"team"});
  EXPECT_EQ(permission->resource_definition, host.resources["jobs"]);
}

// The last records of a file, shared between threads, dropped by all at once:
// the arena's count and its release must hold under the thread sanitizer.
TEST_F(RolesFileTest, RecordsOfOneFileAreReleasedFromManyThreads) {
  constexpr int kThreads = 4;
  std::string text;
  for (int i = 0; i < 64; ++i) {
    text += "role_" + std::to_string(i) + ": ['r:jobs/a,{team=x}'" +
            (i ? ", role_" + std::to_string(i - 1) : std::string()) + "]\n";
  }
  std::vector<std::vector<RoleDefinitionRef>> held(kThreads);
  {
    Result<RoleDefinitionMap> loaded = load_map(text);
    ASSERT_TRUE(loaded.ok()) << testing::describe_error(loaded.error());
    for (const auto& [name, definition] : *loaded) {
      for (auto& refs : held) refs.push_back(definition);
    }
  }
  std::vector<std::thread> threads;
  for (auto& refs : held) {
    threads.emplace_back([&refs] {
      std::uint64_t depths = 0;
      for (const RoleDefinitionRef& definition : refs) depths += definition->depth;
      EXPECT_EQ(depths, 64u * 65u / 2u);
      refs.clear();
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// role_0 names role_1, which names role_2, and so on; the last has no body.
std::string chain_text(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += "role_" + std::to_string(i) + ":";
    text += i + 1 < length ? " [role_" + std::to_string(i + 1) + "]\n" : " []\n";
  }
  return text;
}

TEST_F(RolesFileTest, AChainOfMaxDepthLoadsOnASmallStackAndOneMoreIsRefused) {
  testing::run_on_small_stack([&] {
    Result<RoleDefinitionMap> loaded = load_map(chain_text(kMaxDepth));
    ASSERT_TRUE(loaded.ok()) << testing::describe_error(loaded.error());
    EXPECT_EQ(loaded->size(), kMaxDepth);
    EXPECT_EQ(loaded->at("role_0")->depth, kMaxDepth);
    EXPECT_EQ(loaded->at("role_1")->sub_role_definitions.at(0), loaded->at("role_2"));

    Result<RoleDefinitionMap> deeper = load_map(chain_text(kMaxDepth + 1));
    ASSERT_FALSE(deeper.ok());
    EXPECT_EQ(deeper.error().kind(), ErrorKind::Recursion);
    loaded = RoleDefinitionMap();
  });
}

// The chain's roles already resolved when a later entry reaches them: the
// memoised record must still fit under the depth limit.
TEST_F(RolesFileTest, AMemoisedChainTooDeepForItsNewParentIsRefused) {
  testing::run_on_small_stack([&] {
    Result<RoleDefinitionMap> loaded = load_map(chain_text(kMaxDepth) + "top: [role_1]\n");
    ASSERT_TRUE(loaded.ok()) << testing::describe_error(loaded.error());
    EXPECT_EQ(loaded->at("top")->depth, kMaxDepth);

    Result<RoleDefinitionMap> deeper = load_map(chain_text(kMaxDepth) + "top: [role_0]\n");
    ASSERT_FALSE(deeper.ok());
    EXPECT_EQ(deeper.error().kind(), ErrorKind::Recursion);
  });
}

}  // namespace
}  // namespace brevink
