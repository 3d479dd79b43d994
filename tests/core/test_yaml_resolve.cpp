#include <gtest/gtest.h>

#include <string>

#include "yaml/numbers.h"
#include "yaml/resolve.h"
#include "test_yaml_support.h"

namespace brevink {
namespace {

using yaml_test::describe;
using yaml_test::outcome;

// "kind value", or the refusal with the position (line 3, column 7).
std::string resolve(const std::string& text, bool is_key = false) {
  YamlArena arena;
  auto value = resolve_plain_scalar(text, is_key, 3, 7, arena);
  return value.ok() ? describe(value.value()) : outcome(value);
}

struct Case {
  const char* text;
  const char* expected;
};

void expect_all(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(resolve(c.text), c.expected) << c.text;
}

TEST(YamlResolve, NullAndBoolWords) {
  expect_all({
      {"", "null"},
      {"~", "null"},
      {"null", "null"},
      {"Null", "null"},
      {"NULL", "null"},
      {"nULL", "'nULL'"},
      {"n", "'n'"},
      {"yes", "true"},
      {"No", "false"},
      {"ON", "true"},
      {"off", "false"},
      {"y", "'y'"},
      {"tRUE", "'tRUE'"},
      {"True", "true"},
      {"FALSE", "false"},
      {"null\n", "null"},
      {"nullx", "'nullx'"},
  });
}

TEST(YamlResolve, Integers) {
  expect_all({
      {"0", "int 0"},
      {"-0", "int 0"},
      {"0_", "int 0"},
      {"017", "int 15"},
      {"0x1F", "int 31"},
      {"-0x1f", "int -31"},
      {"0b101", "int 5"},
      {"+0b1", "int 1"},
      {"08", "'08'"},
      {"1_000", "int 1000"},
      {"1:30", "int 90"},
      {"-1:30", "int -90"},
      {"190:20:30", "int 685230"},
      {"12\n", "int 12"},
      {"170141183460469231731687303715884105727", "int 170141183460469231731687303715884105727"},
      {"-170141183460469231731687303715884105727", "int -170141183460469231731687303715884105727"},
      {"170141183460469231731687303715884105728", "int too large 170141183460469231731687303715884105728"},
      {"-170141183460469231731687303715884105728", "int too large -170141183460469231731687303715884105728"},
      {"1_7014118346046923173168730371588410572_8", "int too large 170141183460469231731687303715884105728"},
      {"0x8000000000000000_0000000000000000", "int too large 0x80000000000000000000000000000000"},
      {"1:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0", "int 21936950640377856000000000000000000000"},
      {"1:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0",
       "int too large 1:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0"},
      {"1st", "'1st'"},
  });
}

TEST(YamlResolve, IntegerErrorsCarryTheScalarsPosition) {
  EXPECT_EQ(resolve("0b_"), "Value: invalid literal for int() with base 2: '' (line 3, column 7)");
  EXPECT_EQ(resolve("-0x__"), "Value: invalid literal for int() with base 16: '' (line 3, column 7)");
  auto digit = parse_int_radix("19", 8);
  EXPECT_EQ(outcome(digit), "Value: invalid literal for int() with base 8: '19'");
}

TEST(YamlResolve, Floats) {
  expect_all({
      {"1.5", "float 1.5"},
      {"1.", "float 1"},
      {".5", "float 0.5"},
      {"1_2.5_0", "float 12.5"},
      {"-2.5", "float -2.5"},
      {"1.0e+5", "float 1e+05"},
      {"1.0E-2", "float 0.01"},
      {"1.0e5", "'1.0e5'"},
      {"1e5", "'1e5'"},
      {"1.0e+999", "float inf"},
      {"-1.0e+999", "float -inf"},
      {"1.0e-999", "float 0"},
      {"0.0000000000000000000001e+3", "float 1e-19"},
      {"1:30.5", "float 90.5"},
      {"-1:30.", "float -90"},
      {".inf", "float inf"},
      {"+.INF", "float inf"},
      {"-.Inf", "float -inf"},
      {".NaN", "float nan"},
      {"-.nan", "'-.nan'"},
      {".Nan", "'.Nan'"},
  });
  EXPECT_EQ(resolve("1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16:17:18:19:20:21.5"),
            "Value: sexagesimal floats with more than 20 parts are not supported (line 3, column 7)");
  EXPECT_EQ(resolve("1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16:17:18:19:20.5").substr(0, 6), "float ");
}

TEST(YamlResolve, MergeAndValueKeys) {
  const std::string merge = "Value: YAML merge keys ('<<') are not supported (line 3, column 7)";
  EXPECT_EQ(resolve("<<"), merge);
  EXPECT_EQ(resolve("<<", true), merge);
  EXPECT_EQ(resolve("<"), "'<'");
  EXPECT_EQ(resolve("<x"), "'<x'");
  EXPECT_EQ(resolve("=", true), "'='");
  EXPECT_EQ(resolve("="),
            "Yaml: could not determine a constructor for the tag 'tag:yaml.org,2002:value' (line 3, "
            "column 7)");
  EXPECT_EQ(resolve("=="), "'=='");
}

TEST(YamlResolve, TimestampsAndStrings) {
  expect_all({
      {"2001-12-14", "date 2001-12-14"},
      {"2001-12-14x", "'2001-12-14x'"},
      {"2001-1-4", "'2001-1-4'"},
      {"2001-13-01", "Value: month must be in 1..12 (line 3, column 7)"},
      {"abc", "'abc'"},
      {"#x", "'#x'"},
  });
}

TEST(YamlResolve, IntTextIsCleaned) {
  YamlArena arena;
  auto value = construct_int("-1_000\n", arena);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->text, "-1000");
  EXPECT_EQ(value->value(), -1000);
}

}  // namespace
}  // namespace brevink
