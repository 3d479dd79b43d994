#include <gtest/gtest.h>

#include "engine/model/action.h"

namespace brevink {
namespace {

TEST(ActionSet, FormatsNamesInIndexOrder) {
  EXPECT_EQ(format_action_set(0), "");
  EXPECT_EQ(format_action_set(kBaseActions), "d+r+w");
  EXPECT_EQ(format_action_set(6), "deploy+execute");
  EXPECT_EQ(format_action_set(31), "d+deploy+execute+r+w");
  EXPECT_EQ(format_action_set(action_bit(Action::W) | action_bit(Action::D)), "d+w");
}

TEST(ActionSet, NamesAreExactAndCaseSensitive) {
  EXPECT_EQ(action_from_name("deploy"), Action::Deploy);
  for (const char* bad : {"", "R", " r", "r ", "dd", "Deploy"}) {
    EXPECT_FALSE(action_from_name(bad).has_value()) << bad;
  }
}

TEST(ActionSet, Containment) {
  EXPECT_TRUE(action_set_contains(kBaseActions, action_bit(Action::R)));
  EXPECT_TRUE(action_set_contains(kBaseActions, 0));
  EXPECT_FALSE(action_set_contains(kBaseActions, action_bit(Action::Deploy)));
}

TEST(Wildcard, AcceptsPerRule) {
  struct Case {
    const char* value;
    bool wildcard, partial, specified;
  };
  const Case cases[] = {
      {"*", true, true, false},     {"**", false, false, false},     {"org*", false, true, false},
      {"a*b", false, false, false}, {"*a", false, false, false},     {"", true, true, true},
      {"org", true, true, true},    {"org*\n", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_accepts(Wildcard::Wildcard, c.value), c.wildcard) << c.value;
    EXPECT_EQ(wildcard_accepts(Wildcard::PartialWildcard, c.value), c.partial) << c.value;
    EXPECT_EQ(wildcard_accepts(Wildcard::Specified, c.value), c.specified) << c.value;
  }
}

TEST(Wildcard, NamesRoundTrip) {
  for (int i = 0; i < kWildcardCount; ++i) {
    auto w = wildcard_from_name(kWildcardNames[i]);
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(wildcard_name(*w), kWildcardNames[i]);
  }
  EXPECT_FALSE(wildcard_from_name("Wildcard").has_value());
}

}  // namespace
}  // namespace brevink
