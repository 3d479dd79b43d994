#include <gtest/gtest.h>

#include <string>

#include "yaml/timestamp.h"
#include "test_yaml_support.h"

namespace brevink {
namespace {

using yaml_test::describe_timestamp;

std::string timestamp(const std::string& text) {
  auto value = construct_timestamp(text);
  return value.ok() ? describe_timestamp(value.value()) : value.error().text();
}

TEST(YamlTimestamp, DatesTimesZonesAndFractions) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"2001-12-14", "date 2001-12-14"},
      {"2001-12-14t21:59:43.10-05:00", "datetime 2001-12-14 21:59:43.100000 -300"},
      {"2001-12-14 21:59:43.10 -5", "datetime 2001-12-14 21:59:43.100000 -300"},
      {"2001-12-14 21:59:43.1234567", "datetime 2001-12-14 21:59:43.123456"},
      {"2001-12-15 2:59:43.10Z", "datetime 2001-12-15 02:59:43.100000 Z"},
      {"2001-12-15T02:59:43Z", "datetime 2001-12-15 02:59:43.000000 Z"},
      {"2001-12-14 21:59:43.", "datetime 2001-12-14 21:59:43.000000"},
      {"2001-12-14 21:59:43.5", "datetime 2001-12-14 21:59:43.500000"},
      {"2001-12-14 21:59:43 +23:59", "datetime 2001-12-14 21:59:43.000000 1439"},
      {"2001-12-14 21:59:43+0", "datetime 2001-12-14 21:59:43.000000 0"},
      {"2001-1-4 1:02:03", "datetime 2001-01-04 01:02:03.000000"},
      {"2001-12-14\n", "date 2001-12-14"},
      {"2000-02-29", "date 2000-02-29"},
      {"2004-02-29", "date 2004-02-29"},
      {"0000-01-01", "year 0 is out of range"},
      {"2001-13-01", "month must be in 1..12"},
      {"2001-00-01", "month must be in 1..12"},
      {"2001-02-29", "day is out of range for month"},
      {"1900-02-29", "day is out of range for month"},
      {"2001-04-31", "day is out of range for month"},
      {"2001-04-00", "day is out of range for month"},
      {"2001-12-14 24:00:00", "hour must be in 0..23"},
      {"2001-12-14 23:60:00", "minute must be in 0..59"},
      {"2001-12-14 23:59:60", "second must be in 0..59"},
      {"2001-12-14 23:59:59 +24:00",
       "offset must be a timedelta strictly between -timedelta(hours=24) and timedelta(hours=24)"},
      {"2001-12-14 23:59:59 -99",
       "offset must be a timedelta strictly between -timedelta(hours=24) and timedelta(hours=24)"},
  };
  for (const auto& c : cases) EXPECT_EQ(timestamp(c.text), c.expected) << c.text;
}

TEST(YamlTimestamp, FieldsAreCheckedInOrder) {
  EXPECT_EQ(timestamp("0000-13-32 25:61:61 +99"), "year 0 is out of range");
  EXPECT_EQ(timestamp("2001-02-30 25:61:61 +99"), "day is out of range for month");
  EXPECT_EQ(timestamp("2001-02-28 23:61:61 +99"), "minute must be in 0..59");
  EXPECT_EQ(timestamp("2001-02-28 23:59:59 +99").substr(0, 6), "offset");
}

}  // namespace
}  // namespace brevink
