#include <gtest/gtest.h>

#include <string>

#include "yaml/construct.h"
#include "test_yaml_support.h"

namespace brevink {
namespace {

using yaml_test::describe;
using yaml_test::TextCase;

std::string construct(const std::string& text) {
  auto document = construct_document(text);
  return yaml_test::tree_or_refusal(document);
}

const YamlMapping& mapping_of(const YamlNode* node) { return std::get<YamlMapping>(node->value); }

TEST(YamlConstruct, BuildsTrees) {
  const TextCase cases[] = {
      {"", "none"},
      {"# only a comment\n", "none"},
      {"---\n", "null"},
      {"hello", "'hello'"},
      {"---\na: 1\n...\n", "{'a': int 1}"},
      {"a: [1, 2.5, true, ~]\nb: {c: d}\n", "{'a': [int 1, float 2.5, true, null], 'b': {'c': 'd'}}"},
      {"- '123'\n- \"no\"\n- !!str 123\n- !!str\n- '~'\n", "['123', 'no', '123', '', '~']"},
      {"? ''\n: v\n", "{'': 'v'}"},
      {"a:\nb: 1\n", "{'a': null, 'b': int 1}"},
      {"=: x\n", "{'=': 'x'}"},
      {"a: &x [1, 2]\nb: *x\n", "{'a': [int 1, int 2], 'b': [int 1, int 2]}"},
  };
  for (const auto& c : cases) EXPECT_EQ(construct(c.text), c.expected) << c.text;
}

TEST(YamlConstruct, RefusesWhatLiesOutsideTheSubset) {
  const TextCase cases[] = {
      {"a: 1\n---\nb: 2\n",
       "Yaml: expected a single document in the stream, but found another document (line 2, "
       "column 1)"},
      {"a: &x [1, *x]\n", "Yaml: found undefined or recursive alias (line 1, column 11)"},
      {"a: *y\n", "Yaml: found undefined or recursive alias (line 1, column 4)"},
      {"!!int 123", "Value: YAML tag 'tag:yaml.org,2002:int' is not supported (line 1, column 1)"},
      {"a: !local x", "Value: YAML tag '!local' is not supported (line 1, column 4)"},
      {"- !!map {}", "Value: YAML tag 'tag:yaml.org,2002:map' is not supported (line 1, column 3)"},
      {"- !!seq []", "Value: YAML tag 'tag:yaml.org,2002:seq' is not supported (line 1, column 3)"},
      {"? [a]\n: b\n", "Yaml: while constructing a mapping, found unhashable key (line 1, column 3)"},
      {"{{a: b}: c}", "Yaml: while constructing a mapping, found unhashable key (line 1, column 2)"},
      {"2001-12-14: x\n", "Value: timestamps are not supported as YAML mapping keys (line 1, column 1)"},
      {"a:\n  12345678901234567890123456789012345678901: x\n",
       "Value: integers this large are not supported as YAML mapping keys (line 2, column 3)"},
      {"? \n: v\n", "Value: empty YAML mapping keys are not supported (line 1, column 2)"},
      {"<<: {a: 1}\n", "Value: YAML merge keys ('<<') are not supported (line 1, column 1)"},
      {"a: <<\n", "Value: YAML merge keys ('<<') are not supported (line 1, column 4)"},
      {"a: =\n",
       "Yaml: could not determine a constructor for the tag 'tag:yaml.org,2002:value' (line 1, "
       "column 4)"},
      {"a: [1, 2\n",
       "Yaml: while parsing a flow sequence, did not find expected ',' or ']' (line 2, column 1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(construct(c.text), c.expected) << c.text;
}

TEST(YamlConstruct, NestingLimit) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto deep = construct_document(nested(YAML_NESTING_LIMIT));
  EXPECT_TRUE(deep.ok());
  EXPECT_EQ(construct(nested(YAML_NESTING_LIMIT + 1)),
            "Value: YAML nesting deeper than 100 levels is not supported (line 1, column 101)");
  std::string block;
  for (std::size_t i = 0; i <= YAML_NESTING_LIMIT; ++i) block += std::string(2 * i, ' ') + "k:\n";
  EXPECT_EQ(construct(block).substr(0, 44), "Value: YAML nesting deeper than 100 levels i");
}

TEST(YamlConstruct, RepeatedKeysKeepTheFirstKeyAndTakeTheLastValue) {
  const TextCase cases[] = {
      {"{a: 1, b: 2, a: 3}", "{'a': int 3, 'b': int 2}"},
      {"{1: x, 1.0: y}", "{int 1: 'y'}"},
      {"{1: x, true: y, 0x1: z}", "{int 1: 'z'}"},
      {"{0: a, -0.0: b, off: c}", "{int 0: 'c'}"},
      {"{.nan: 1, .NaN: 2}", "{float nan: int 2}"},
      {"{1.5: a, 1.5: b, 1.25: c}", "{float 1.5: 'b', float 1.25: 'c'}"},
      {"{~: a, null: b, '': c, 'null': d}", "{null: 'b', '': 'c', 'null': 'd'}"},
      {"{1.0e+300: a, 1.0e+300: b}", "{float 1e+300: 'b'}"},
  };
  for (const auto& c : cases) EXPECT_EQ(construct(c.text), c.expected) << c.text;

  auto document = construct_document("{a: 1, b: 2, a: 3}");
  ASSERT_TRUE(document.ok());
  const YamlNode* key = mapping_of(document->root()).pairs[0].key;
  EXPECT_EQ(key->column, 2u);
}

// Large mappings use a hash table instead of comparing keys pairwise.
TEST(YamlConstruct, RepeatedKeysInALargeMapping) {
  std::string text;
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 40; ++k) text += "k" + std::to_string(k) + ": " + std::to_string(round) + "\n";
  }
  text += "k7.0: x\n7: first\n7.0: last\n";
  auto document = construct_document(text);
  ASSERT_TRUE(document.ok());
  const auto& pairs = mapping_of(document->root()).pairs;
  ASSERT_EQ(pairs.size(), 42u);
  EXPECT_EQ(describe(*pairs[0].key) + " " + describe(*pairs[0].value), "'k0' int 2");
  EXPECT_EQ(describe(*pairs[39].key) + " " + describe(*pairs[39].value), "'k39' int 2");
  EXPECT_EQ(describe(*pairs[41].key) + " " + describe(*pairs[41].value), "int 7 'last'");
  EXPECT_EQ(pairs[0].key->line, 1u);
}

TEST(YamlConstruct, AliasesShareTheAnchoredNode) {
  auto document = construct_document("a: &x [1, 2]\nb: *x\nc: [3]\n");
  ASSERT_TRUE(document.ok());
  const auto& pairs = mapping_of(document->root()).pairs;
  EXPECT_EQ(pairs[0].value, pairs[1].value);
  EXPECT_TRUE(pairs[0].value->shared());
  EXPECT_FALSE(pairs[2].value->shared());
  EXPECT_FALSE(document->root()->shared());

  auto flow = construct_document("[&s hello, *s]");
  ASSERT_TRUE(flow.ok());
  const auto& items = std::get<YamlSequence>(flow->root()->value).items;
  EXPECT_EQ(items[0], items[1]);
}

TEST(YamlConstruct, AValueReplacedByARepeatedKeyNoLongerCounts) {
  auto document = construct_document("{a: &x [1], a: *x}");
  ASSERT_TRUE(document.ok());
  const auto& pairs = mapping_of(document->root()).pairs;
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_FALSE(pairs[0].value->shared());
}

TEST(YamlConstruct, NodesCarryTheirEventsPositions) {
  auto document = construct_document("a: b\r\nc:\n  - \xC3\xA9\xC3\xA9\n  - [x, {y: z}]\n");
  ASSERT_TRUE(document.ok());
  const auto& pairs = mapping_of(document->root()).pairs;
  EXPECT_EQ(pairs[1].key->line, 2u);
  EXPECT_EQ(pairs[1].key->column, 1u);
  const auto& items = std::get<YamlSequence>(pairs[1].value->value).items;
  EXPECT_EQ(items[1]->line, 4u);
  EXPECT_EQ(items[1]->column, 5u);
  const YamlNode* inner = std::get<YamlSequence>(items[1]->value).items[1];
  EXPECT_EQ(inner->column, 9u);

  auto lone = construct_document("\xC3\xA9: 1\rb: 2");
  ASSERT_TRUE(lone.ok());
  const YamlNode* b = mapping_of(lone->root()).pairs[1].key;
  EXPECT_EQ(b->line, 1u);
  EXPECT_EQ(b->column, 6u);

  auto line_feeds_only = construct_document("\xC3\xA9\xC3\xA9: [x, {y: z}]\n# c\nb: 1\n");
  ASSERT_TRUE(line_feeds_only.ok());
  const auto& top = mapping_of(line_feeds_only->root()).pairs;
  EXPECT_EQ(top[0].value->column, 5u);
  EXPECT_EQ(std::get<YamlSequence>(top[0].value->value).items[1]->column, 9u);
  EXPECT_EQ(top[1].key->line, 3u);
  EXPECT_EQ(top[1].key->column, 1u);
}

// A converter may copy the texts as they are only when each is ASCII: an
// escape in a double-quoted scalar can make one that is not.
TEST(YamlConstruct, KnowsWhenEveryTextIsAscii) {
  const struct {
    const char* text;
    bool ascii;
  } cases[] = {
      {"a: [b, 'c', \"d\\t\"]", true},
      {"a: \"caf\\u00e9\"", false},
      {"a: \"\\x41\\N\"", false},
      {"\xC3\xA9: 1", false},
  };
  for (const auto& c : cases) {
    auto document = construct_document(c.text);
    ASSERT_TRUE(document.ok()) << c.text;
    EXPECT_EQ(document->ascii_texts(), c.ascii) << c.text;
  }
}

}  // namespace
}  // namespace brevink
