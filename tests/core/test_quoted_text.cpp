#include <gtest/gtest.h>

#include "engine/base/quoted_text.h"

namespace brevink {
namespace {

TEST(QuotedText, QuotesAndEscapesLikeTheHost) {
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
  for (const auto& [text, repr] : cases) EXPECT_EQ(quoted_text(text), repr) << text;
}

TEST(QuotedText, Lists) {
  EXPECT_EQ(quoted_text_list({}), "[]");
  EXPECT_EQ(quoted_text_list({"deploy", "x"}), "['deploy', 'x']");
}

}  // namespace
}  // namespace brevink
