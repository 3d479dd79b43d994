// Role filtering over trees whose levels share sub-roles: the walk visits a
// repeated (definition, arguments) pair once, yet must select exactly what the
// walk over every path selects and fail exactly where that walk passes the
// depth limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "engine/check/match.h"
#include "engine/model/role_args.h"
#include "engine/build/role_build.h"
#include "engine/build/role_cache.h"
#include "engine/check/role_filter.h"
#include "filter_support.h"
#include "memory_host.h"

namespace brevink {
namespace {

using testing::filters;
using testing::keywords;
using testing::MemoryHost;
using testing::must;
using testing::role_definition;
using testing::Selected;
using testing::selected_of;
using testing::targets;

struct Query {
  Filters filters;
  TargetRoles targets;
  std::vector<std::string> scope;
};

// The walk over every path, as plainly as it can be written.
Result<void> full_walk(const RoleDefinitionRef& definition, const ArgMap& args, std::uint64_t depth,
                       const Query& query, RegexHost& regex, std::vector<FilterRecord>& out) {
  if (depth > kMaxDepth) return EngineError::recursion();
  std::vector<std::string> scoped;
  for (const std::string& name : *definition->args) {
    const bool in_scope = std::find(query.scope.begin(), query.scope.end(), name) != query.scope.end();
    if (in_scope && std::find(scoped.begin(), scoped.end(), name) == scoped.end()) scoped.push_back(name);
  }
  const bool tested = query.targets ? query.targets->contains(*definition->name) : !scoped.empty();
  if (!tested) {
    for (const RoleDefinitionRef& sub : definition->sub_role_definitions) {
      ArgMap sub_args = args;
      for (const std::string& name : *sub->args) {
        if (sub_args.count(name) == 0) sub_args.insert_or_assign(name, wildcard_value());
      }
      BRV_TRY(full_walk(sub, sub_args, depth + 1, query, regex, out));
    }
    return {};
  }
  ArgMap candidate = args;
  for (const std::string& name : scoped) {
    const auto filter = query.filters.find(name);
    if (filter == query.filters.end()) continue;
    const auto held = args.find(name);
    const std::string role_value = held == args.end() ? std::string() : *held->second;
    BRV_TRY_ASSIGN(const bool matched, match_arg_value(role_value, filter->second, regex));
    if (!matched) return {};
    candidate.insert_or_assign(name, make_shared_text(filter->second));
  }
  out.push_back(FilterRecord{std::move(candidate), definition});
  return {};
}

// Random definition forests in which later definitions reuse earlier ones as
// sub-roles, often more than once, with a few names and arguments so that
// targets, scopes and filters meet.
class SharedTrees {
 public:
  explicit SharedTrees(unsigned seed) : random_(seed) {}

  std::vector<RoleDefinitionRef> forest() {
    std::vector<RoleDefinitionRef> made;
    const int count = pick(4, 14);
    for (int i = 0; i < count; ++i) {
      std::vector<RoleDefinitionRef> subs;
      const int sub_count = made.empty() ? 0 : pick(0, 3);
      for (int s = 0; s < sub_count; ++s) subs.push_back(made[pick(0, static_cast<int>(made.size()) - 1)]);
      made.push_back(role_definition(any_of(kNames), some_of(kArgs), {}, std::move(subs)));
    }
    return made;
  }

  Query query() {
    Query q;
    for (const std::string& name : some_of(kArgs)) q.filters.insert_or_assign(name, any_of(kFilterValues));
    if (pick(0, 2) != 0) {
      q.targets.emplace();
      for (const std::string& name : some_of(kNames)) q.targets->insert(name);
    }
    q.scope = some_of(kArgs);
    return q;
  }

  ArgMap start(const RoleDefinition& definition) {
    ArgMap args;
    for (const std::string& name : *definition.args) {
      args.insert_or_assign(name, make_shared_text(any_of(kRoleValues)));
    }
    return args;
  }

  std::string claim_entry(const RoleDefinition& definition) {
    std::string entry = *definition.name;
    for (std::size_t i = 0; i < definition.args->size(); ++i) {
      entry += (i == 0 ? "/" : ",") + any_of(kRoleValues);
    }
    return entry;
  }

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

 private:
  inline static const std::vector<std::string> kNames = {"admin", "lead", "member"};
  inline static const std::vector<std::string> kArgs = {"org", "team", "user"};
  inline static const std::vector<std::string> kRoleValues = {"acme", "ac*", "*", "a*e", "beta", ""};
  inline static const std::vector<std::string> kFilterValues = {"acme", "beta", "", "acmeX"};

  std::string any_of(const std::vector<std::string>& pool) { return pool[pick(0, pool.size() - 1)]; }

  std::vector<std::string> some_of(const std::vector<std::string>& pool) {
    std::vector<std::string> chosen;
    for (const std::string& item : pool) {
      if (pick(0, 1) != 0) chosen.push_back(item);
    }
    return chosen;
  }

  std::mt19937 random_;
};

constexpr unsigned kRandomCases = 400;

TEST(SharedSubRoles, OneTreeSelectsWhatTheFullWalkSelects) {
  MemoryHost host;
  for (unsigned seed = 0; seed < kRandomCases; ++seed) {
    SharedTrees trees(seed);
    const std::vector<RoleDefinitionRef> forest = trees.forest();
    const RoleDefinitionRef& root = forest.back();
    const Query query = trees.query();
    const ArgMap start = trees.start(*root);
    std::vector<FilterRecord> expected;
    ASSERT_TRUE(full_walk(root, start, 1, query, host, expected).ok());
    const auto walked = filter_role_tree(root, start, query.filters, query.targets, query.scope, host);
    ASSERT_TRUE(walked.ok()) << "seed " << seed;
    EXPECT_EQ(selected_of(walked.value()), selected_of(expected)) << "seed " << seed;
  }
}

// Building can fail (a sub-role declaring a name its parent only passes on);
// the reference builds the same selections and must fail the same way.
TEST(SharedSubRoles, TokenFilteringBuildsWhatTheFullWalkSelects) {
  for (unsigned seed = 0; seed < kRandomCases; ++seed) {
    SharedTrees trees(seed);
    const std::vector<RoleDefinitionRef> forest = trees.forest();
    const Query query = trees.query();
    MemoryHost host;
    for (const RoleDefinitionRef& definition : forest) host.roles[*definition->name] = definition;
    const int entries = trees.pick(1, 4);
    for (int i = 0; i < entries; ++i) {
      const RoleDefinitionRef& claimed = forest[trees.pick(0, static_cast<int>(forest.size()) - 1)];
      host.claim.emplace_back(std::in_place_type<std::string>, trees.claim_entry(*claimed));
    }

    EngineCaches reference_caches;
    std::vector<FilterRecord> records;
    for (const auto& entry : host.claim) {
      const std::string& text = std::get<std::string>(entry);
      const RoleDefinitionRef& definition = host.roles.at(text.substr(0, text.find('/')));
      const ArgMap start = keyword_map(zip_signature_args(*definition->args, text));
      ASSERT_TRUE(full_walk(definition, start, 1, query, host, records).ok());
    }
    std::vector<RoleRef> expected;
    std::optional<ErrorKind> expected_error;
    std::vector<std::string> seen;
    for (const FilterRecord& record : records) {
      std::string key = *record.definition->name + "/";
      for (const std::string& name : *record.definition->args) {
        const auto found = record.args.find(name);
        key += (&name == &record.definition->args->front() ? "" : ",");
        key += found == record.args.end() ? "*" : *found->second;
      }
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      Result<RoleRef> role = build_role_cached(reference_caches, record.definition, record.args);
      if (!role.ok()) {
        expected_error = role.error().kind();
        break;
      }
      expected.push_back(role.value());
    }

    EngineCaches caches;
    auto filtered = filter_token_roles(caches, host, host, query.filters, query.targets, query.scope, host);
    if (expected_error) {
      ASSERT_FALSE(filtered.ok()) << "seed " << seed;
      EXPECT_EQ(filtered.error().kind(), *expected_error) << "seed " << seed;
    } else {
      ASSERT_TRUE(filtered.ok()) << "seed " << seed;
      EXPECT_EQ(selected_of(filtered.value()), selected_of(expected)) << "seed " << seed;
    }
  }
}

// Each level names the next twice: 2^39 paths to the bottom.
RoleDefinitionRef diamond(int levels, const RoleDefinitionRef& bottom) {
  RoleDefinitionRef level = bottom;
  for (int i = 1; i < levels; ++i) level = role_definition("level", {}, {}, {level, level});
  return level;
}

// The bottom's value goes to the host's matcher, so the number of host calls
// counts the bottoms the walk really compared.
TEST(SharedSubRoles, AFortyLevelDiamondIsWalkedOncePerDistinctSubTree) {
  MemoryHost host;
  const RoleDefinitionRef root = diamond(40, role_definition("bottom", {"org"}));
  host.roles["level"] = root;
  host.claim = {"level"};
  const ArgMap start = keywords({{"org", "(acme|beta)"}});

  const Filters acme = filters({{"org", "acme"}});
  const Filters other = filters({{"org", "gamma"}});
  EXPECT_TRUE(must(filter_role_tree(root, start, other, std::nullopt, {"org"}, host)).empty());
  EXPECT_EQ(host.regex_calls, 1);

  host.claim = {"level/x"};
  EngineCaches caches;
  const std::vector<RoleRef> roles =
      must(filter_token_roles(caches, host, host, acme, std::nullopt, {"org"}, host));
  EXPECT_EQ(selected_of(roles), (std::vector<Selected>{{"bottom", {{"org", "acme"}}}}));
  EXPECT_EQ(host.regex_calls, 1);
}

// The root's children: a shared chain; a hop to that chain, whose height is
// known only through a repeated visit; and the same hop `detour` levels further
// down. The full walk fails exactly when that last visit passes the limit,
// though the earlier ones did not.
struct Detour {
  int levels;
  bool within_limit;
};

class DepthOfARepeatedVisit : public ::testing::TestWithParam<Detour> {};

RoleDefinitionRef chain(int levels, RoleDefinitionRef bottom) {
  for (int i = 1; i < levels; ++i) bottom = role_definition("link", {}, {}, {bottom});
  return bottom;
}

TEST_P(DepthOfARepeatedVisit, FailsExactlyWhereTheFullWalkFails) {
  MemoryHost host;
  const auto [detour, within_limit] = GetParam();
  const RoleDefinitionRef shared = chain(500, role_definition("leaf", {}));
  const RoleDefinitionRef hop = role_definition("hop", {}, {}, {shared});
  const RoleDefinitionRef root = role_definition("root", {}, {}, {shared, hop, chain(detour, hop)});
  const TargetRoles leaf = targets({"leaf"});

  std::vector<FilterRecord> expected;
  const Result<void> full = full_walk(root, {}, 1, Query{{}, leaf, {}}, host, expected);
  ASSERT_EQ(full.ok(), within_limit);
  auto walked = filter_role_tree(root, {}, {}, leaf, {}, host);
  ASSERT_EQ(walked.ok(), full.ok());
  if (!full.ok()) {
    EXPECT_EQ(walked.error().kind(), ErrorKind::Recursion);
  } else {
    EXPECT_EQ(selected_of(walked.value()), selected_of(expected));
  }

  host.roles["root"] = root;
  host.claim = {"root"};
  EngineCaches caches;
  const auto filtered = filter_token_roles(caches, host, host, {}, leaf, {}, host);
  ASSERT_EQ(filtered.ok(), full.ok());
  if (filtered.ok()) {
    EXPECT_EQ(selected_of(filtered.value()), (std::vector<Selected>{{"leaf", {}}}));
  }
}

// The leaf of the second visit stands at depth detour + 501.
INSTANTIATE_TEST_SUITE_P(RoleFilter, DepthOfARepeatedVisit,
                         ::testing::Values(Detour{499, true}, Detour{500, false}));

}  // namespace
}  // namespace brevink
