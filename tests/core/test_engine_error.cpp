// The engine's error value: its kinds, what each carries, and how it moves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/result.h"

namespace brevink {
namespace {

struct KindCase {
  const char* name;
  std::function<EngineError()> make;
  ErrorKind kind;
  std::string text;
  std::vector<std::string> texts;
};

const std::vector<KindCase>& kind_cases() {
  using E = EngineError;
  using K = ErrorKind;
  static const std::vector<KindCase> cases = {
      {"insufficient_rights", [] { return E::insufficient_rights(); }, K::InsufficientRights, "", {}},
      {"value", [] { return E::value("bad value"); }, K::Value, "bad value", {}},
      {"brace", [] { return E::missing_closing_brace("r:a/{b"); }, K::MissingClosingBrace, "r:a/{b", {}},
      {"key", [] { return E::key("'k'"); }, K::Key, "'k'", {}},
      {"assertion", [] { return E::assertion(); }, K::Assertion, "", {}},
      {"type", [] { return E::type("not a str"); }, K::Type, "not a str", {}},
      {"attribute", [] { return E::attribute("no split"); }, K::Attribute, "no split", {}},
      {"recursion", [] { return E::recursion(); }, K::Recursion, "", {}},
      {"unpack",
       [] {
         return E::unpack({"a", "b", "c"});
       },
       K::Unpack,
       "",
       {"a", "b", "c"}},
      {"actions",
       [] {
         return E::actions_not_allowed({"x", "y"}, "jobs");
       },
       K::ActionsNotAllowed,
       "jobs",
       {"x", "y"}},
      {"yaml", [] { return E::yaml("bad tab", 3, 4); }, K::Yaml, "bad tab", {}},
      {"regex", [] { return E::regex("bad pattern"); }, K::Regex, "bad pattern", {}},
      {"fallback", [] { return E::legacy_fallback(); }, K::LegacyFallback, "", {}},
  };
  return cases;
}

// Through a Result and out again, as every error travels.
EngineError carried(EngineError error) {
  Result<bool> result = std::move(error);
  return std::move(result).error();
}

TEST(EngineError, EachKindKeepsWhatItCarriesThroughAResult) {
  for (const KindCase& c : kind_cases()) {
    SCOPED_TRACE(c.name);
    const EngineError error = carried(c.make());
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.text(), c.text);
    EXPECT_EQ(error.texts(), c.texts);
    EXPECT_EQ(error.is_legacy_fallback(), c.kind == ErrorKind::LegacyFallback);
  }
  const EngineError yaml = carried(EngineError::yaml("bad tab", 3, 4));
  EXPECT_EQ(std::make_pair(yaml.line(), yaml.column()), std::make_pair(std::uint64_t{3}, std::uint64_t{4}));
}

TEST(EngineError, NotesStackOnEveryKind) {
  for (const KindCase& c : kind_cases()) {
    SCOPED_TRACE(c.name);
    EngineError error = carried(c.make().with_note("first").with_note("second"));
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.text(), c.text);
    EXPECT_EQ(error.notes(), (std::vector<std::string>{"first", "second"}));
  }
}

int releases = 0;
void count_release(void*) { ++releases; }

TEST(EngineError, AHostErrorOwnsItsExceptionAndIsNoFallback) {
  int exception = 0;
  releases = 0;
  {
    EngineError error = carried(EngineError::host(HostRef(&exception, count_release)));
    EXPECT_EQ(error.kind(), ErrorKind::Host);
    EXPECT_FALSE(error.is_legacy_fallback());
    EXPECT_EQ(error.host_exception().get(), &exception);
    EngineError moved = std::move(error);
    EXPECT_EQ(error.kind(), ErrorKind::Host);
    EXPECT_FALSE(error.host_exception());
    EXPECT_EQ(releases, 0);
  }
  EXPECT_EQ(releases, 1);
  EXPECT_FALSE(EngineError::legacy_fallback().host_exception());
}

TEST(EngineError, AMovedFromErrorKeepsItsKindAndReadsEmpty) {
  EngineError source = EngineError::value("gone");
  EngineError target = EngineError::recursion();
  target = std::move(source);
  EXPECT_EQ(target.text(), "gone");
  EXPECT_EQ(source.kind(), ErrorKind::Value);
  EXPECT_EQ(source.text(), "");
}

}  // namespace
}  // namespace brevink
