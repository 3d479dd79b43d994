#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/check/match.h"
#include "memory_host.h"

namespace brevink {
namespace {

using testing::MemoryHost;
using testing::must;

struct MatchCase {
  std::string role_value;
  std::string value;
  bool expected;
};

const std::vector<MatchCase> kNativeCases = {
    {"", "", true},
    {"", "a", false},
    {"*", "", true},
    {"*", "anything at all", true},
    {"*", "two\nlines", false},
    {"acme", "acme", true},
    {"acme", "Acme", false},
    {"acme", "acm", false},
    {"acme", "acme\n", false},
    {"***", "", true},
    {"***", "x", true},
    {"***", "x\n", false},
    {"ab*", "ab", true},
    {"ab*", "abc", true},
    {"ab*", "abX", true},
    {"ab*", "a", false},
    {"ab*", "xab", false},
    {"ab*", "ab\n", false},
    {"ab*", "abc\nd", false},
    {"a*b", "ab", true},
    {"a*b", "aXYb", true},
    {"a*b", "a\nb", false},
    {"a*b", "abX", false},
    {"a*b*", "ab", true},
    {"a*b*", "aXbY", true},
    {"*b", "b", true},
    {"*b", "xxb", true},
    {"*b", "xbx", false},
    {"a**b", "aXb", true},
    {"a*a*a", "aaa", true},
    {"a*a*a", "aa", false},
    {"*a*", "bab", true},
    {"*a*", "bbb", false},
    {"a\n*", "a\nb", true},
    {"é*ü", "é→ü", true},
    {"é*ü", "éü", true},
    {"é*ü", "e→ü", false},
    {"日本*", "日本語", true},
    {"*語", "日本語", true},
};

// Every native path, with a host that counts calls: none may reach it.
TEST(MatchArgValue, NativePathsDecideWithoutTheHost) {
  MemoryHost host;
  for (const auto& c : kNativeCases) {
    EXPECT_EQ(must(match_arg_value(c.role_value, c.value, host)), c.expected)
        << "role value '" << c.role_value << "', value '" << c.value << "'";
  }
  EXPECT_EQ(host.regex_calls, 0);
}

// A built role classifies its values once; the classified match must decide
// every case as the unclassified one does.
TEST(MatchRoleValue, ClassifiedValuesDecideAsUnclassifiedOnes) {
  MemoryHost host;
  for (const auto& c : kNativeCases) {
    EXPECT_EQ(must(match_role_value(classify_role_value(c.role_value), c.value, host)), c.expected)
        << "role value '" << c.role_value << "', value '" << c.value << "'";
  }
  EXPECT_EQ(host.regex_calls, 0);
}

TEST(MatchRoleValue, EachValueTakesItsPath) {
  const std::pair<std::string_view, RoleValueKind> cases[] = {
      {"", RoleValueKind::Empty},       {"*", RoleValueKind::AnyLine},  {"**", RoleValueKind::AnyLine},
      {"acme", RoleValueKind::Literal}, {"ac*", RoleValueKind::Prefix}, {"*c", RoleValueKind::Glob},
      {"a*c*", RoleValueKind::Glob},    {"a.c", RoleValueKind::Regex},  {"a*(", RoleValueKind::Regex},
  };
  for (const auto& [text, kind] : cases) {
    const RoleValue value = classify_role_value(text);
    EXPECT_EQ(value.kind, kind) << "'" << text << "'";
    EXPECT_EQ(value.text, text);
  }
}

// A literal prefix of 64 bytes changes no outcome, and moves every glob onto
// the path for long patterns.
TEST(MatchArgValue, LongPatternsAgreeWithShortOnes) {
  MemoryHost host;
  const std::string pad(64, 'p');
  for (const auto& c : kNativeCases) {
    EXPECT_EQ(must(match_arg_value(pad + c.role_value, pad + c.value, host)), c.expected)
        << "role value '" << c.role_value << "', value '" << c.value << "'";
  }
  EXPECT_EQ(host.regex_calls, 0);
}

std::string random_text(std::mt19937& rng, std::string_view alphabet, int max_size) {
  std::string text(std::uniform_int_distribution<int>(0, max_size)(rng), ' ');
  for (char& c : text) c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
  return text;
}

// The native paths, short and long, against a regular-expression engine given
// the role value with each star written ".*".
TEST(MatchArgValue, NativeOutcomesAgreeWithARegularExpressionEngine) {
  MemoryHost host;
  std::mt19937 rng(7);
  const std::string pad(64, 'p');
  for (int i = 0; i < 3000; ++i) {
    const std::string role_value = random_text(rng, "ab*\n", 7);
    const std::string value = random_text(rng, "ab\n", 9);
    std::string pattern;
    for (char c : role_value) pattern += c == '*' ? std::string(".*") : std::string(1, c);
    const bool expected = must(host.fullmatch(pattern, value));
    EXPECT_EQ(must(match_arg_value(role_value, value, host)), expected) << role_value << " / " << value;
    EXPECT_EQ(must(match_arg_value(pad + role_value, pad + value, host)), expected)
        << role_value << " / " << value;
  }
}

TEST(MatchArgValue, RegexCharactersGoToTheHostWithStarsRewritten) {
  const std::vector<MatchCase> cases = {
      {"a.b", "aXb", true}, {"a.b", "a\nb", false},   {"a+*", "aaaZZ", true}, {"a+*", "ZZ", false},
      {"(x|y)", "y", true}, {"^acme$", "acme", true}, {"\\d*", "123", true},  {"[ab]*c", "abbac", true},
  };
  for (const auto& c : cases) {
    MemoryHost host;
    EXPECT_EQ(must(match_arg_value(c.role_value, c.value, host)), c.expected) << c.role_value;
    EXPECT_EQ(host.regex_calls, 1) << c.role_value;
  }
}

TEST(MatchArgValue, HostFailurePassesThrough) {
  MemoryHost host;
  Result<bool> matched = match_arg_value("(unbalanced", "x", host);
  ASSERT_FALSE(matched.ok());
  EXPECT_EQ(matched.error().kind(), ErrorKind::Regex);
}

// A pattern close to the native glob's worst case still answers promptly: no
// backtracking.
TEST(MatchArgValue, GlobHasNoBacktrackingBlowUp) {
  MemoryHost host;
  const std::string pattern = "a*a*a*a*a*a*a*a*a*a*a*a*b";
  const std::string value(5000, 'a');
  EXPECT_FALSE(must(match_arg_value(pattern, value, host)));
}

Resource resource_of(const ResourceTypeRef& type, std::vector<std::string> values) {
  std::vector<SharedText> shared;
  for (const auto& value : values) shared.push_back(make_shared_text(value));
  return new_resource(type, std::move(shared));
}

TEST(ResourceContains, SameTypeComparesValueByValue) {
  MemoryHost host;
  const auto type = intern_resource_type(
      "contains_jobs", std::vector<FieldRuleView>{{"org", Wildcard::Wildcard}, {"env", Wildcard::Wildcard}});
  const Resource granting = resource_of(type, {"acme", "*"});
  EXPECT_TRUE(must(resource_contains(granting, resource_of(type, {"acme", "prod"}), host)));
  EXPECT_FALSE(must(resource_contains(granting, resource_of(type, {"beta", "prod"}), host)));
  const auto other_name = intern_resource_type(
      "contains_other", std::vector<FieldRuleView>{{"org", Wildcard::Wildcard}, {"env", Wildcard::Wildcard}});
  EXPECT_FALSE(must(resource_contains(granting, resource_of(other_name, {"acme", "prod"}), host)));
}

TEST(ResourceContains, DifferentTypesOfOneNameMatchByFieldName) {
  MemoryHost host;
  const auto granting_type = new_private_resource_type(
      "contains_split", std::vector<FieldRuleView>{{"org", Wildcard::Wildcard}, {"env", Wildcard::Wildcard}});
  const auto reordered =
      new_private_resource_type("contains_split", std::vector<FieldRuleView>{{"extra", Wildcard::Wildcard},
                                                                             {"env", Wildcard::Wildcard},
                                                                             {"org", Wildcard::Specified}});
  const Resource granting = resource_of(granting_type, {"acme", "p*"});
  EXPECT_TRUE(must(resource_contains(granting, resource_of(reordered, {"ignored", "prod", "acme"}), host)));
  EXPECT_FALSE(must(resource_contains(granting, resource_of(reordered, {"ignored", "dev", "acme"}), host)));

  const auto lacking =
      new_private_resource_type("contains_split", std::vector<FieldRuleView>{{"org", Wildcard::Wildcard}});
  Result<bool> missing = resource_contains(granting, resource_of(lacking, {"acme"}), host);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), ErrorKind::Attribute);
  EXPECT_EQ(missing.error().text(), "'contains_split' object has no attribute 'env'");

  const auto fieldless = new_private_resource_type("contains_split", std::vector<FieldRuleView>{});
  EXPECT_TRUE(must(resource_contains(resource_of(fieldless, {}), resource_of(lacking, {"x"}), host)));
}

Permission permission_of(const ResourceTypeRef& type, std::vector<std::string> values, ActionSet actions) {
  return Permission{resource_of(type, std::move(values)), type->name, actions};
}

TEST(RoleGrants, TriesEveryPermissionOnTheResourceName) {
  MemoryHost host;
  const auto jobs =
      intern_resource_type("grants_jobs", std::vector<FieldRuleView>{{"org", Wildcard::Wildcard}});
  const auto logs =
      intern_resource_type("grants_logs", std::vector<FieldRuleView>{{"org", Wildcard::Wildcard}});
  const auto role = make_role(
      make_shared_text("r"), {}, make_shared_names({}),
      {permission_of(jobs, {"acme"}, 8), permission_of(logs, {"*"}, 31), permission_of(jobs, {"a*"}, 8 | 16)},
      {});
  EXPECT_TRUE(must(role_grants(*role, permission_of(jobs, {"acme"}, 8 | 16), host)));
  EXPECT_FALSE(must(role_grants(*role, permission_of(jobs, {"beta"}, 8), host)));
  EXPECT_FALSE(must(role_grants(*role, permission_of(jobs, {"acme"}, 1), host)));
  EXPECT_TRUE(must(role_grants(*role, permission_of(jobs, {"acme"}, 0), host)));
  const auto other = intern_resource_type("grants_other", std::vector<FieldRuleView>{});
  EXPECT_FALSE(must(role_grants(*role, permission_of(other, {}, 0), host)));
}

// A held permission whose type is another record of the requested name is
// tested by field name, not by position.
TEST(RoleGrants, AnotherTypeRecordOfTheNameMatchesByFieldName) {
  MemoryHost host;
  const auto held = new_private_resource_type(
      "grants_split", std::vector<FieldRuleView>{{"org", Wildcard::Wildcard}, {"env", Wildcard::Wildcard}});
  const auto requested = new_private_resource_type(
      "grants_split", std::vector<FieldRuleView>{{"env", Wildcard::Wildcard}, {"org", Wildcard::Wildcard}});
  const auto role = make_role(make_shared_text("r"), {}, make_shared_names({}),
                              {permission_of(held, {"acme", "p*"}, 8)}, {});
  EXPECT_TRUE(must(role_grants(*role, permission_of(requested, {"prod", "acme"}, 8), host)));
  EXPECT_FALSE(must(role_grants(*role, permission_of(requested, {"acme", "prod"}, 8), host)));
  EXPECT_TRUE(must(role_grants(*role, permission_of(held, {"acme", "prod"}, 8), host)));
}

TEST(RoleGrants, AnErrorEndsTheTestEvenBeforeALaterGrant) {
  MemoryHost host;
  const auto jobs =
      intern_resource_type("grants_err", std::vector<FieldRuleView>{{"org", Wildcard::Wildcard}});
  const auto role = make_role(make_shared_text("r"), {}, make_shared_names({}),
                              {permission_of(jobs, {"(bad"}, 8), permission_of(jobs, {"*"}, 8)}, {});
  Result<bool> granted = role_grants(*role, permission_of(jobs, {"x"}, 8), host);
  ASSERT_FALSE(granted.ok());
  EXPECT_EQ(granted.error().kind(), ErrorKind::Regex);
}

}  // namespace
}  // namespace brevink
