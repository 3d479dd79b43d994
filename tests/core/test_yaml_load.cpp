#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "yaml/load.h"
#include "small_stack.h"
#include "test_yaml_support.h"
#include "testdata.h"

namespace brevink {
namespace {

using yaml_test::outcome;

std::string load(const std::string& text) {
  auto document = load_document(text);
  return yaml_test::tree_or_refusal(document);
}

TEST(YamlLoad, DocumentsAndByteOrderMarks) {
  const yaml_test::TextCase cases[] = {
      {"", "none"},
      {"# only\n# comments\n\n", "none"},
      {"\xEF\xBB\xBF", "none"},
      {"---\n", "null"},
      {"\xEF\xBB\xBF"
       "a: 1",
       "{'a': int 1}"},
      {"a: \xEF\xBB\xBF"
       "1",
       "Value: a byte order mark is only supported at the start (line 1, column 4)"},
      {"\xEF\xBB\xBF"
       "a: [1, x\n",
       "Yaml: while parsing a flow sequence, did not find expected ',' or ']' (line 2, column 1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(load(c.text), c.expected) << c.text;

  auto document = load_document(
      "\xEF\xBB\xBF"
      "a: 1");
  ASSERT_TRUE(document.ok());
  const YamlNode* key = std::get<YamlMapping>(document->root()->value).pairs[0].key;
  EXPECT_EQ(key->line, 1u);
  EXPECT_EQ(key->column, 1u);
}

// The pre-scan reports before the token pre-pass, and the pre-pass before
// construction, whatever comes first in the text.
TEST(YamlLoad, ChecksRunInTheirOrder) {
  EXPECT_EQ(load("a: |\n  x\nb: \x01\n"), "Yaml: special characters are not allowed (line 3, column 4)");
  EXPECT_EQ(load("a: 1\n---\nb: |\n  x\n"),
            "Value: YAML block scalars ('|', '>') are not supported (line 3, column 4)");
  EXPECT_EQ(load("!!int 1\n---\n[a?]\n"),
            "Yaml: found a plain scalar that YAML 1.1 (PyYAML) does not accept here (line 3, "
            "column 2)");
  EXPECT_EQ(load("a: &x 1\nb: &x 2\nc: *nowhere\n"), "Yaml: found duplicate anchor (line 2, column 4)");
  EXPECT_EQ(load("...\n"), "Yaml: expected the node content, but found '<document end>' (line 1, column 1)");
  EXPECT_EQ(load("x: 1\ry: &a 2\nzzzzzzzzzzzz: *a\n"), "{'x': int 1, 'y': int 2, 'zzzzzzzzzzzz': int 2}");
}

// What libyaml takes or refuses differently from YAML 1.1 around tags and
// names, through the one-pass load: a tag followed by "," in a flow collection
// is refused, and a name libyaml's scanner stops at gets the name check's words.
TEST(YamlLoad, TagsAndNamesAreRefusedAsYaml11RefusesThem) {
  const std::string tag = "Yaml: while scanning a tag, expected ' ', but found ','";
  const yaml_test::TextCase cases[] = {
      {"[!!str, x]", tag + " (line 1, column 2)"},
      {"{foo: !!str, bar: 1}", tag + " (line 1, column 7)"},
      {"[!!str ,x]", "['', 'x']"},
      {"{a: !!str 1, b: !!str }", "{'a': '1', 'b': ''}"},
      {"a: !!str\nb: [&x 1, *x]\n", "{'a': '', 'b': [int 1, int 1]}"},
      {"a: &x.y 1\n",
       "Yaml: while scanning an anchor or alias, expected alphabetic or numeric character (line "
       "1, column 4)"},
  };
  for (const auto& c : cases) EXPECT_EQ(load(c.text), c.expected) << c.text;
}

// Construction checks the pre-pass conditions from its events and falls back
// to the separate sequence for any text it refuses; both must agree on every
// text. The conformance suite's inputs cover most of YAML's syntax.
TEST(YamlLoad, OnePassAgreesWithTheSeparateChecksOnTheConformanceSuite) {
  const std::filesystem::path root = testdata::folder("yaml-test-suite");
  BREVINK_REQUIRE_TESTDATA(root);
  int inputs = 0, loaded = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().filename() != "in.yaml") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    auto fast = load_document(text.str());
    auto exact = load_document_exact(text.str());
    EXPECT_EQ(yaml_test::tree_or_refusal(fast), yaml_test::tree_or_refusal(exact)) << entry.path();
    ++inputs;
    loaded += fast.ok();
  }
  EXPECT_EQ(inputs, 402);
  EXPECT_GT(loaded, 100);
}

std::string alias_chain(int length) {
  std::string text = "- &a0 [x]\n";
  for (int i = 1; i < length; ++i) {
    text += "- &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + "]\n";
  }
  return text;
}

TEST(YamlLoad, DeepAliasChainsLoadAndDropWithoutRecursion) {
  const std::string chain = alias_chain(100000);
  testing::run_on_small_stack([&chain] {
    auto document = load_document(chain);
    ASSERT_TRUE(document.ok());
    const auto& items = std::get<YamlSequence>(document->root()->value).items;
    ASSERT_EQ(items.size(), 100000u);
    EXPECT_EQ(std::get<YamlSequence>(items[1]->value).items[0], items[0]);
    EXPECT_TRUE(items[99998]->shared());
    EXPECT_FALSE(items[99999]->shared());
  });
  const std::string refused = chain + "- <<\n";
  testing::run_on_small_stack([&refused] {
    auto document = load_document(refused);
    EXPECT_EQ(outcome(document), "Value: YAML merge keys ('<<') are not supported (line 100001, column 3)");
  });
}

// libyaml's scanner spends time proportional to the flow depth on every token;
// the checks stop at the nesting limit, so a deeply nested text is refused at
// once rather than after quadratic work.
TEST(YamlLoad, DeepFlowNestingIsRefusedAtTheLimit) {
  std::string text = std::string(200000, '[') + "\na: |\n  x\n";
  EXPECT_EQ(load(text), "Value: YAML nesting deeper than 100 levels is not supported (line 1, column 101)");
}

// PyYAML loads flow nesting a few hundred deep, so the pre-pass still reads
// the whole of such a text and reports what it finds after the nesting.
TEST(YamlLoad, PrepassReadsPastModerateFlowNesting) {
  std::string text = "- " + std::string(101, '[') + std::string(101, ']') + "\n- |\n  x\n";
  EXPECT_EQ(load(text), "Value: YAML block scalars ('|', '>') are not supported (line 2, column 3)");
}

// Once the host's loader has accepted a text, the refusal to report is the
// first in the checks' order over the whole text: a pre-pass refusal beyond
// flow nesting deeper than the first scan follows still comes before the
// nesting refusal of construction.
TEST(YamlLoad, TheSettledRefusalReadsPastDeepFlowNesting) {
  const std::string open(1001, '['), close(1001, ']');
  const std::string nesting = "Value: YAML nesting deeper than 100 levels is not supported";
  struct Row {
    std::string text;
    std::string first;    // what the load reports
    std::string settled;  // what settled_refusal makes of it
  };
  const Row rows[] = {
      {"a: " + open + close + "\nb: |\n x\n", nesting + " (line 1, column 103)",
       "Value: YAML block scalars ('|', '>') are not supported (line 2, column 4)"},
      {open + "\nx, &a.b y" + close, nesting + " (line 1, column 101)",
       "Yaml: while scanning an anchor or alias, expected alphabetic or numeric character (line 2, "
       "column 4)"},
      {open + "a?" + close + "\n", nesting + " (line 1, column 101)",
       "Yaml: found a plain scalar that YAML 1.1 (PyYAML) does not accept here (line 1, column 1002)"},
      {"- &x 1\n- " + open + close + "\n- &x 2\n", nesting + " (line 2, column 102)",
       "Yaml: found duplicate anchor (line 3, column 3)"},
      {open + close + "\n", nesting + " (line 1, column 101)", nesting + " (line 1, column 101)"},
      {"a: |\n x\n" + open + close,
       "Value: YAML block scalars ('|', '>') are not supported (line 1, column 4)",
       "Value: YAML block scalars ('|', '>') are not supported (line 1, column 4)"},
  };
  for (const auto& row : rows) {
    auto document = load_document(row.text);
    ASSERT_FALSE(document.ok()) << row.text;
    EXPECT_EQ(outcome(document), row.first) << row.text;
    Result<YamlDocument> settled = settled_refusal(row.text, std::move(document).error());
    EXPECT_EQ(outcome(settled), row.settled) << row.text;
  }
}

}  // namespace
}  // namespace brevink
