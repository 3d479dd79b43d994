#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/model/action_check.h"

namespace brevink {
namespace {

using Strings = std::vector<std::string>;

TEST(AllowedActions, AddsTheAdditionalActionsToTheBase) {
  EXPECT_EQ(allowed_actions({}), kBaseActions);
  const std::vector<Action> extra = {Action::Deploy, Action::R, Action::Deploy};
  EXPECT_EQ(allowed_actions(extra), kBaseActions | action_bit(Action::Deploy));
}

TEST(CheckPermissionActions, ReportsEveryOffenderSortedAndDistinct) {
  struct Case {
    std::vector<Action> additional;
    Strings names;
    Strings offenders;  // empty: the check passes
  };
  const std::vector<Case> cases = {
      {{}, {"r", "r", "w"}, {}},
      {{}, {}, {}},
      {{}, {"d", "r", "w"}, {}},
      {{Action::Deploy}, {"deploy", "r"}, {}},
      {{}, {"x", "deploy", "x"}, {"deploy", "x"}},
      {{Action::Deploy}, {"Deploy", "", "deploy", " r"}, {"", " r", "Deploy"}},
      {{}, {"execute", "deploy", "r"}, {"deploy", "execute"}},
      // Bytes compare unsigned: "z" (0x7A) before "\xC3\xA9"; a prefix sorts first.
      {{}, {"\xC3\xA9", "z", "ab", "a", "z"}, {"a", "ab", "z", "\xC3\xA9"}},
  };
  const auto definition_for = [](const std::vector<Action>& additional) {
    return new_resource_definition("check_jobs", {{"org", Wildcard::Wildcard}}, additional);
  };
  for (const auto& c : cases) {
    const auto definition = definition_for(c.additional);
    auto checked = check_permission_actions(*definition, c.names);
    if (c.offenders.empty()) {
      EXPECT_TRUE(checked.ok()) << ::testing::PrintToString(c.names);
      continue;
    }
    ASSERT_FALSE(checked.ok()) << ::testing::PrintToString(c.names);
    EXPECT_EQ(checked.error().kind(), ErrorKind::ActionsNotAllowed);
    EXPECT_EQ(checked.error().texts(), c.offenders);
    EXPECT_EQ(checked.error().text(), "check_jobs");
  }
}

TEST(FirstDisallowedAction, StepsThroughTheOffendersInOrder) {
  const Strings names = {"r", "x", "w", "deploy", "x"};
  std::size_t position = 0;
  Strings met;
  while (auto offender = first_disallowed_action(names, position, kBaseActions)) met.push_back(*offender);
  EXPECT_EQ(met, (Strings{"x", "deploy", "x"}));
  EXPECT_EQ(position, names.size());
}

}  // namespace
}  // namespace brevink
