#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/parse.h"
#include "exact_text.h"

namespace brevink {
namespace {

using Strings = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using testing::ExactText;

Pairs pairs_of(const ArgMap& args) {
  Pairs out;
  for (const auto& [key, value] : args) out.emplace_back(key, *value);
  return out;
}

// What a failed parse must report: the kind, and its text or its parts.
struct Failure {
  ErrorKind kind;
  std::string text;
  Strings texts;
};

Failure value_error(std::string text) { return {ErrorKind::Value, std::move(text), {}}; }
Failure missing_brace(std::string s) { return {ErrorKind::MissingClosingBrace, std::move(s), {}}; }
Failure unpack(Strings parts) { return {ErrorKind::Unpack, "", std::move(parts)}; }
Failure multiple_blocks(const std::string& s) {
  return value_error("Invalid permission string '" + s + "'. Multiple argument blocks found");
}
Failure bad_item(const std::string& s) {
  return value_error("Invalid argument format in '" + s + "'. Expected key=value");
}

void expect_failure(const EngineError& error, const Failure& expected, const std::string& input) {
  EXPECT_EQ(error.kind(), expected.kind) << input;
  EXPECT_EQ(error.text(), expected.text) << input;
  EXPECT_EQ(error.texts(), expected.texts) << input;
}

TEST(SplitOnChar, KeepsEveryPieceButGivesNoneForAnEmptyText) {
  const std::vector<std::pair<std::string, Strings>> cases = {
      {"", {}}, {"a", {"a"}}, {",", {"", ""}}, {"a,,b,", {"a", "", "b", ""}}, {",a", {"", "a"}},
  };
  for (const auto& [text, pieces] : cases) {
    const ExactText exact(text);
    const auto got = split_on_char(exact.view(), ',');
    EXPECT_EQ(Strings(got.begin(), got.end()), pieces) << text;
  }
}

// The code points the host's str.strip() removes.
bool host_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The host's str.strip() set is White_Space and the four information
// separators U+001C to U+001F; strip_white_space leaves those four.
struct StripCase {
  const char* name;
  std::string_view (*strip)(std::string_view);
  bool separators;
};

TEST(StripSpace, EachStripRemovesExactlyItsSetAtBothEnds) {
  const StripCase strips[] = {{"strip_argument_space", strip_argument_space, true},
                              {"strip_white_space", strip_white_space, false}};
  for (const StripCase& strip : strips) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const std::string point = utf8(c);
      const std::string padded = point + point + "x" + point;
      const ExactText alone(point);
      const ExactText around(padded);
      const bool separator = c >= 0x1C && c <= 0x1F;
      if (host_whitespace(c) && (strip.separators || !separator)) {
        ASSERT_EQ(strip.strip(alone.view()), "") << strip.name << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(strip.strip(around.view()), "x") << strip.name << std::hex << static_cast<unsigned>(c);
      } else {
        ASSERT_EQ(strip.strip(alone.view()), point) << strip.name << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(strip.strip(around.view()), padded) << strip.name << std::hex << static_cast<unsigned>(c);
      }
    }
  }
}

TEST(StripSpace, KeepsInnerWhitespaceAndCutCodePoints) {
  const std::string zero_width_space = "\xE2\x80\x8B";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x1F a \t b\xE3\x80\x80", "a \t b"},
      {zero_width_space + "a" + zero_width_space, zero_width_space + "a" + zero_width_space},
      {" \xE2\x80", "\xE2\x80"},
      {"\xC2 ", "\xC2"},
      {"\xE2", "\xE2"},
      {"", ""},
  };
  for (const auto& [text, stripped] : cases) {
    const ExactText exact(text);
    EXPECT_EQ(strip_argument_space(exact.view()), stripped);
  }
}

TEST(ArgumentBlock, ParsesTheBlockAfterTheFirstCommaBrace) {
  const std::vector<std::pair<std::string, Pairs>> cases = {
      {"jobs", {}},
      {"jobs{k=v}", {}},
      {"{", {}},
      {"jobs,{}", {}},
      {",{}", {}},
      {"jobs,{ a = 1 ,b=2}", {{"a", "1"}, {"b", "2"}}},
      {"jobs,{a=1,a=2,b=3}", {{"a", "2"}, {"b", "3"}}},
      {"jobs,{=x}", {{"", "x"}}},
      {"jobs,{a=}", {{"a", ""}}},
      {"jobs,{a=}1}", {{"a", "}1"}}},
      {"jobs/a,{k=\xE3\x80\x80v\xC2\xA0}", {{"k", "v"}}},
  };
  for (const auto& [text, expected] : cases) {
    const ExactText exact(text);
    auto parsed = parse_argument_block(exact.view());
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(pairs_of(*parsed), expected) << text;
  }
}

TEST(ArgumentBlock, Failures) {
  const std::vector<std::pair<std::string, Failure>> cases = {
      {"jobs{a}{b}", multiple_blocks("jobs{a}{b}")},
      {"jobs{x},{a=1}", multiple_blocks("jobs{x},{a=1}")},
      {"jobs,{a=1", missing_brace("jobs,{a=1")},
      {"jobs,{", missing_brace("jobs,{")},
      {",{", missing_brace(",{")},
      {"jobs,{a=1}x", missing_brace("jobs,{a=1}x")},
      {"jobs,{a=1,}", bad_item("jobs,{a=1,}")},
      {"jobs,{ }", bad_item("jobs,{ }")},
      {"jobs,{a=1,b}", bad_item("jobs,{a=1,b}")},
      {"jobs,{a=1=2}", unpack({"a", "1", "2"})},
      {"jobs,{a=1,b==,c}", unpack({"b", "", ""})},
  };
  for (const auto& [text, failure] : cases) {
    const ExactText exact(text);
    auto parsed = parse_argument_block(exact.view());
    ASSERT_FALSE(parsed.ok()) << text;
    expect_failure(parsed.error(), failure, text);
  }
}

struct PermissionRow {
  std::string clause;
  Strings actions;
  std::string resource_name;
  Strings resource_args;
  Pairs args;
};

TEST(PermissionClause, Grammar) {
  const std::vector<PermissionRow> rows = {
      {"r+w:jobs/acme,eu,{team=core}", {"r", "w"}, "jobs", {"acme", "eu"}, {{"team", "core"}}},
      {"r:jobs{k=v}", {"r"}, "jobs{k=v}", {}, {}},
      {"r:jobs,{k=v}", {"r"}, "jobs", {}, {{"k", "v"}}},
      {"r:jobs/x,{k=v}", {"r"}, "jobs", {"x"}, {{"k", "v"}}},
      {"r:jobs/x{k=v}", {"r"}, "jobs", {"x{k=v}"}, {}},
      {"r:a:b", {"r"}, "a:b", {}, {}},
      {"jobs", {"jobs"}, "", {}, {}},
      {"jobs/x", {"jobs/x"}, "", {}, {}},
      {":jobs", {}, "jobs", {}, {}},
      {"", {}, "", {}, {}},
      {"r++w:jobs", {"r", "", "w"}, "jobs", {}, {}},
      {"r+r:jobs", {"r", "r"}, "jobs", {}, {}},
      {"+:jobs", {"", ""}, "jobs", {}, {}},
      {"r:", {"r"}, "", {}, {}},
      {"r:jobs/", {"r"}, "jobs", {}, {}},
      {"r:/a", {"r"}, "", {"a"}, {}},
      {"r:jobs/a,,b,", {"r"}, "jobs", {"a", "", "b", ""}, {}},
      {"r:jobs/a/b", {"r"}, "jobs", {"a/b"}, {}},
      {" r : jobs / a ", {" r "}, " jobs ", {" a "}, {}},
  };
  for (const auto& row : rows) {
    const ExactText exact(row.clause);
    auto parsed = parse_permission_clause(exact.view());
    ASSERT_TRUE(parsed.ok()) << row.clause;
    EXPECT_EQ(parsed->actions, row.actions) << row.clause;
    EXPECT_EQ(parsed->resource_name, row.resource_name) << row.clause;
    EXPECT_EQ(parsed->resource_args, row.resource_args) << row.clause;
    EXPECT_EQ(pairs_of(parsed->args), row.args) << row.clause;
  }
}

// A part the clause lacks is empty but must still point somewhere: the parts
// reach memcmp and memchr (the host's key-str table among them), which take no
// null pointer even for zero bytes.
TEST(ClauseViews, AnAbsentPartStillPointsSomewhere) {
  const std::vector<std::string> clauses = {"x", "", "r:", ":", "r:jobs", "jobs/x", "r:/a", "r:jobs{k=v}"};
  for (const auto& clause : clauses) {
    const ExactText exact(clause);
    auto permission = read_permission_clause(exact.view());
    ASSERT_TRUE(permission.ok()) << clause;
    EXPECT_NE(permission->actions_text.data(), nullptr) << clause;
    EXPECT_NE(permission->resource_name.data(), nullptr) << clause;
    EXPECT_NE(permission->resource_args_text.data(), nullptr) << clause;
    auto body = read_body_clause(exact.view());
    ASSERT_TRUE(body.ok()) << clause;
    if (const auto* part = std::get_if<BodyPermissionView>(&*body)) {
      EXPECT_NE(part->resource_name.data(), nullptr) << clause;
      EXPECT_NE(part->block_text.data(), nullptr) << clause;
    }
  }
}

struct BodyRow {
  std::string clause;
  // Set for a sub-role clause; the permission columns are empty then.
  std::optional<std::string> sub_role;
  Strings actions;
  std::string resource_name;
  Pairs args;
};

TEST(BodyClause, Grammar) {
  const std::vector<BodyRow> rows = {
      {"r+w:jobs/acme,{team=core}", {}, {"r", "w"}, "jobs", {{"team", "core"}}},
      {"r:jobs{k=v}", {}, {"r"}, "jobs", {}},
      {"r:jobs,{k=v}", {}, {"r"}, "jobs,", {{"k", "v"}}},
      {"r:jobs/x,{k=v}", {}, {"r"}, "jobs", {{"k", "v"}}},
      {"r:jobs/x{k}", {}, {"r"}, "jobs", {}},
      {"jobs", "jobs", {}, "", {}},
      {"admin/acme", "admin/acme", {}, "", {}},
      {" admin/a,{k=v} ", " admin/a,{k=v} ", {}, "", {}},
      {"", "", {}, "", {}},
      {":jobs", {}, {""}, "jobs", {}},
      {"r+r+w:jobs", {}, {"r", "w"}, "jobs", {}},
      {"w+r++w+:jobs", {}, {"w", "r", ""}, "jobs", {}},
      {"a+b+c+d+e+f+g+h+i+a+j+b:x", {}, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, "x", {}},
      {"r:", {}, {"r"}, "", {}},
  };
  for (const auto& row : rows) {
    const ExactText exact(row.clause);
    auto parsed = parse_body_clause(exact.view());
    ASSERT_TRUE(parsed.ok()) << row.clause;
    if (row.sub_role) {
      ASSERT_TRUE(std::holds_alternative<BodySubRole>(*parsed)) << row.clause;
      EXPECT_EQ(std::get<BodySubRole>(*parsed).name, *row.sub_role);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<BodyPermission>(*parsed)) << row.clause;
    const auto& permission = std::get<BodyPermission>(*parsed);
    EXPECT_EQ(permission.actions, row.actions) << row.clause;
    EXPECT_EQ(permission.resource_name, row.resource_name) << row.clause;
    EXPECT_EQ(pairs_of(permission.args), row.args) << row.clause;
  }
}

// Both grammars report the argument block's errors against the text after the
// first ":"; only a body clause refuses a second ":".
TEST(Clauses, Failures) {
  struct Row {
    std::string clause;
    std::optional<Failure> as_permission;  // empty: parses
    Failure as_body;
  };
  const std::vector<Row> rows = {
      {"r:jobs{a}{b}", multiple_blocks("jobs{a}{b}"), multiple_blocks("jobs{a}{b}")},
      {"r:jobs,{a=1", missing_brace("jobs,{a=1"), missing_brace("jobs,{a=1")},
      {"r:jobs,{", missing_brace("jobs,{"), missing_brace("jobs,{")},
      {"r:jobs,{a=1,}", bad_item("jobs,{a=1,}"), bad_item("jobs,{a=1,}")},
      {"r:jobs,{a=1=2}", unpack({"a", "1", "2"}), unpack({"a", "1", "2"})},
      {"r:a:b", std::nullopt, unpack({"r", "a", "b"})},
      {"r:a:b,{", missing_brace("a:b,{"), unpack({"r", "a", "b,{"})},
      {"::", std::nullopt, unpack({"", "", ""})},
  };
  for (const auto& row : rows) {
    const ExactText exact(row.clause);
    auto permission = parse_permission_clause(exact.view());
    if (row.as_permission) {
      ASSERT_FALSE(permission.ok()) << row.clause;
      expect_failure(permission.error(), *row.as_permission, row.clause);
    } else {
      EXPECT_TRUE(permission.ok()) << row.clause;
    }
    auto body = parse_body_clause(exact.view());
    ASSERT_FALSE(body.ok()) << row.clause;
    expect_failure(body.error(), row.as_body, row.clause);
  }
}

TEST(RoleBody, KeepsClauseOrderOrReportsTheFirstError) {
  const Strings good = {"r+r:jobs/x,{k=v}", "viewer/x", "w:logs"};
  auto parsed = parse_role_body(std::span<const std::string>(good));
  ASSERT_TRUE(parsed.ok());
  ASSERT_EQ(parsed->size(), 3u);
  EXPECT_EQ(std::get<BodyPermission>((*parsed)[0]).resource_name, "jobs");
  EXPECT_EQ(std::get<BodySubRole>((*parsed)[1]).name, "viewer/x");
  EXPECT_EQ(std::get<BodyPermission>((*parsed)[2]).actions, Strings{"w"});

  const std::vector<std::string_view> bad = {"r:jobs", "r:a:b", "r:jobs,{"};
  auto failed = parse_role_body(std::span<const std::string_view>(bad));
  ASSERT_FALSE(failed.ok());
  expect_failure(failed.error(), unpack({"r", "a", "b"}), "body");

  EXPECT_TRUE(parse_role_body(std::span<const std::string_view>()).ok());
}

}  // namespace
}  // namespace brevink
