#include <gtest/gtest.h>

#include <string>

#include "yaml/position.h"
#include "yaml/tokens.h"
#include "test_yaml_support.h"

namespace brevink {
namespace {

using yaml_test::outcome;

std::string check(const std::string& text) {
  TextCursor cursor(text, is_ascii(text));
  auto result = check_tokens(text, cursor);
  return outcome(result);
}

TEST(YamlTokens, RefusesTokensOutsideTheSubset) {
  const std::string plain = "Yaml: found a plain scalar that YAML 1.1 (PyYAML) does not accept here";
  const std::string tag = "Yaml: while scanning a tag, expected ' ', but found ','";
  const std::string document_end = "Yaml: expected the node content, but found '<document end>'";
  const yaml_test::TextCase cases[] = {
      {"...\n", document_end + " (line 1, column 1)"},
      {"# only a comment\n...\n", document_end + " (line 2, column 1)"},
      {"a\n...\n", "ok"},
      {"a: &x 1\nb: &x 2\n", "Yaml: found duplicate anchor (line 2, column 4)"},
      {"a: &x 1\nb: *x\nc: *x\n", "ok"},
      {"a: &x1 1\n", "ok"},
      {"[&a, b]", "ok"},
      {"[-]", plain + " (line 1, column 2)"},
      {"[a, :x]\n", "ok"},
      {":: b", plain + " (line 1, column 1)"},
      {"- -1\n- -a\n- :a\n- ?a\n", "ok"},
      {"[a?b]", plain + " (line 1, column 2)"},
      {"{a: b?}", plain + " (line 1, column 5)"},
      {"a: |\n  x\n", "Value: YAML block scalars ('|', '>') are not supported (line 1, column 4)"},
      {"- >\n x\n", "Value: YAML block scalars ('|', '>') are not supported (line 1, column 3)"},
      {"- \"quoted # ?\"\n- '[x]'\n", "ok"},
      {"[!!str, x]", tag + " (line 1, column 2)"},
      {"[!<tag:yaml.org,2002:str>, x]", tag + " (line 1, column 2)"},
      {"{\n  foo : !!str,\n  !!str : bar,\n}\n", tag + " (line 2, column 9)"},
      {"[!!str ,x]\n- !!str\r\n", "ok"},
      {"- !!str\n- !!str", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.text), c.expected) << c.text;
}

// The scanner counts a lone carriage return as a line break, so its line
// numbers do not name lines split at line feeds; the character after a name
// is read by its place in the text instead.
TEST(YamlTokens, ReadsTheCharacterAfterANameByItsPlaceInTheText) {
  EXPECT_EQ(check("x: 1\ry: &a 2\nzzzzzzzzzzzz\n"), "ok");
  EXPECT_EQ(check("x: 1\ry: &a 2\rz: *a\r"), "ok");
  EXPECT_EQ(check("\xC3\xBC: &a 1\n\xC3\xBC\xC3\xBC: *a\n"), "ok");
}

TEST(YamlTokens, PositionsCountCharactersAndOnlyLineFeedsStartLines) {
  EXPECT_EQ(check("\xC3\xA9\xC3\xA9: [a?]"),
            "Yaml: found a plain scalar that YAML 1.1 (PyYAML) does not accept here (line 1, "
            "column 6)");
  EXPECT_EQ(check("a: 1\rb: &x 2\r\nc: &x 3"), "Yaml: found duplicate anchor (line 2, column 4)");
}

TEST(YamlTokens, AScannerErrorEndsTheScanQuietly) {
  EXPECT_EQ(check("a: @x\nb: &x 1\nc: &x 2"), "ok");
  EXPECT_EQ(check("a: \"b\nc: &x 1\nd: &x 2"), "ok");
}

// libyaml's scanner stops at a name the check refuses before it delivers the
// token; the refusal is still the name check's, at the indicator, and the
// tokens read ahead of it are checked first.
TEST(YamlTokens, ANameTheScannerStopsAtIsRefusedAtItsIndicator) {
  const std::string name =
      "Yaml: while scanning an anchor or alias, expected alphabetic or numeric character";
  const yaml_test::TextCase cases[] = {
      {"a: &x.y 1\n", name + " (line 1, column 4)"},
      {"a: 1\nb: *x.y\n", name + " (line 2, column 4)"},
      {"- \xC3\xA9: &\n", name + " (line 1, column 6)"},
      {"- &a b\n- &a\xC3\xA9\n", name + " (line 2, column 3)"},
      {"[a?, &x.y]",
       "Yaml: found a plain scalar that YAML 1.1 (PyYAML) does not accept here (line 1, column 2)"},
      {"a: &x 1\nb: &x *y.z\n", "Yaml: found duplicate anchor (line 2, column 4)"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.text), c.expected) << c.text;
}

TEST(YamlTokens, PlainScalarRules) {
  const struct {
    const char* text;
    bool in_block, in_flow;
  } cases[] = {
      {"", true, true},     {"-", false, false},  {":", false, false},  {"?", false, false},
      {"!", false, false},  {"a", true, true},    {"-1", true, true},   {"-a", true, true},
      {":a", true, false},  {"?a", true, false},  {"a?", true, false},  {"a:b", true, true},
      {"%x", false, false}, {"@x", false, false}, {"`x", false, false}, {"|x", false, false},
      {"#x", false, false}, {"{x", false, false}, {"a-b", true, true},  {"=", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain_scalar_accepted(c.text, false), c.in_block) << c.text;
    EXPECT_EQ(plain_scalar_accepted(c.text, true), c.in_flow) << c.text;
  }
}

}  // namespace
}  // namespace brevink
