#include <gtest/gtest.h>

#include "engine/py_repr.h"

namespace brevink {
namespace {

TEST(PyRepr, QuotesAndEscapesLikeTheHost) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "''"},
      {"jobs", "'jobs'"},
      {"it's", "\"it's\""},
      {"it's \"x\"", "'it\\'s \"x\"'"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"a\tb\nc\rd", "'a\\tb\\nc\\rd'"},
      {"back\\slash", "'back\\\\slash'"},
      {std::string("\x00\x1f\x7f", 3), "'\\x00\\x1f\\x7f'"},
      {"caf\xc3\xa9 \xc2\x85", "'caf\xc3\xa9 \xc2\x85'"},
  };
  for (const auto& [text, repr] : cases) EXPECT_EQ(py_repr_str(text), repr) << text;
}

TEST(PyRepr, Lists) {
  EXPECT_EQ(py_repr_str_list({}), "[]");
  EXPECT_EQ(py_repr_str_list({"deploy", "x"}), "['deploy', 'x']");
}

}  // namespace
}  // namespace brevink
