#include <gtest/gtest.h>

#include <string>

#include "yaml/prescan.h"
#include "test_yaml_support.h"

namespace brevink {
namespace {

using yaml_test::outcome;

TEST(YamlPrescan, RefusesFirstOffendingCharacterWithItsPosition) {
  const std::string tab = "Yaml: found character '\\t' that cannot start any token";
  const std::string special = "Yaml: special characters are not allowed";
  const std::string line_break =
      "Value: YAML 1.1 line break characters (U+0085, U+2028, U+2029) are not supported";
  const yaml_test::TextCase cases[] = {
      {"a:\tb", tab + " (line 1, column 3)"},
      {"a: 'x\ty'", tab + " (line 1, column 6)"},
      {"# note\tx\n", tab + " (line 1, column 7)"},
      {"a: 1\n\tb", tab + " (line 2, column 1)"},
      {"a\tb\x01", tab + " (line 1, column 2)"},
      {"%YAML 1.1\n---\na", "Value: YAML directives are not supported (line 1, column 1)"},
      {"a: 1\n%TAG ! x", "Value: YAML directives are not supported (line 2, column 1)"},
      {"a: \xC2\x85", line_break + " (line 1, column 4)"},
      {"\xC3\xA9\xC3\xA9: \xE2\x80\xA8", line_break + " (line 1, column 5)"},
      {"a\n\xE2\x80\xA9", line_break + " (line 2, column 1)"},
      {"a: \xEF\xBB\xBF"
       "1",
       "Value: a byte order mark is only supported at the start (line 1, column 4)"},
      {"a: \x01", special + " (line 1, column 4)"},
      {"a: \x7F", special + " (line 1, column 4)"},
      {std::string("a\0b", 3), special + " (line 1, column 2)"},
      {"a: \xC2\x80", special + " (line 1, column 4)"},
      {"a: \xEF\xBF\xBE", special + " (line 1, column 4)"},
      {"a: \xFF", special + " (line 1, column 4)"},
      {"a: \xC3", special + " (line 1, column 4)"},
      {"a: \xED\xA0\x80", special + " (line 1, column 4)"},
      {"a: 50%", "ok"},
      {"a: b\r%c\r\nd: e", "ok"},
      {"\xC3\xBC: \xF0\x9F\x98\x80 \xEE\x80\x80 \xEF\xBF\xBD", "ok"},
  };
  for (const auto& c : cases) {
    auto result = prescan_text(c.text);
    EXPECT_EQ(outcome(result), c.expected) << c.text;
  }
}

TEST(YamlPrescan, CarriageReturnTakesAColumnAndDoesNotEndTheLine) {
  auto result = prescan_text("a: b\r\r\n\x01");
  EXPECT_EQ(outcome(result), "Yaml: special characters are not allowed (line 2, column 1)");
  auto lone = prescan_text("ab\rc\x01");
  EXPECT_EQ(outcome(lone), "Yaml: special characters are not allowed (line 1, column 5)");
}

// The scan moves a word at a time over plain ASCII: a character it must refuse
// is found at any place in a word.
TEST(YamlPrescan, FindsOffendersAtEveryPlaceInAWord) {
  const struct {
    char offender;
    const char* message;
  } offenders[] = {
      {'\t', "Yaml: found character '\\t' that cannot start any token"},
      {'\x01', "Yaml: special characters are not allowed"},
      {'\x1F', "Yaml: special characters are not allowed"},
      {'\x7F', "Yaml: special characters are not allowed"},
      {'\0', "Yaml: special characters are not allowed"},
  };
  for (const auto& o : offenders) {
    for (std::size_t at = 0; at < 17; ++at) {
      std::string text(24, 'a');
      text[at] = o.offender;
      auto result = prescan_text(text);
      EXPECT_EQ(outcome(result), std::string(o.message) + " (line 1, column " + std::to_string(at + 1) + ")")
          << at;
    }
  }
  for (std::size_t at = 1; at < 17; ++at) {
    std::string text(24, 'a');
    text[at - 1] = '\n';
    text[at] = '%';
    auto directive = prescan_text(text);
    EXPECT_EQ(outcome(directive), "Value: YAML directives are not supported (line 2, column 1)");
    text[at - 1] = '\r';
    auto ordinary = prescan_text(text);
    EXPECT_EQ(outcome(ordinary), "ok") << at;
  }
}

TEST(YamlPrescan, ReportsWhetherTheTextIsAscii) {
  auto ascii = prescan_text("a: b\n");
  ASSERT_TRUE(ascii.ok());
  EXPECT_TRUE(ascii->ascii);
  auto wide = prescan_text("a: \xC3\xBC\n");
  ASSERT_TRUE(wide.ok());
  EXPECT_FALSE(wide->ascii);
}

}  // namespace
}  // namespace brevink
