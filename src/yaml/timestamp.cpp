#include "yaml/timestamp.h"

#include <array>
#include <string>

#include "yaml/patterns.h"

namespace brevink {

namespace {

constexpr int kMaxOffsetMinutes = 1439;

enum class Group { Year, Month, Day, Hour, Minute, Second, Fraction, Tz, TzSign, TzHour, TzMinute };
constexpr std::array<const char*, 11> kGroupNames = {
    "year", "month", "day", "hour", "minute", "second", "fraction", "tz", "tz_sign", "tz_hour", "tz_minute"};
constexpr int kSubmatches = 12;  // the whole match and the 11 groups

// The submatch number of each named group, looked up once: the pattern's
// name table is a map of strings, too slow to consult for every field.
using GroupNumbers = std::array<int, kGroupNames.size()>;

GroupNumbers number_groups(const RE2& pattern) {
  GroupNumbers numbers{};
  const auto& names = pattern.NamedCapturingGroups();
  for (std::size_t i = 0; i < kGroupNames.size(); ++i) {
    auto it = names.find(kGroupNames[i]);
    numbers[i] = it == names.end() || it->second >= kSubmatches ? -1 : it->second;
  }
  return numbers;
}

// The submatches of one match of the named pattern, read by group.
class TimestampMatch {
 public:
  explicit TimestampMatch(const RE2& pattern) : pattern_(pattern) {
    static const GroupNumbers numbers = number_groups(pattern);
    numbers_ = &numbers;
  }

  bool match(std::string_view text) {
    return pattern_.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::ANCHOR_BOTH,
                          groups_.data(), kSubmatches);
  }
  // The group's text; an absent group has no data at all, unlike an empty one.
  re2::StringPiece group(Group group) const {
    int number = (*numbers_)[static_cast<std::size_t>(group)];
    return number < 0 ? re2::StringPiece() : groups_[static_cast<std::size_t>(number)];
  }
  bool present(Group group) const { return this->group(group).data() != nullptr; }

 private:
  const RE2& pattern_;
  const GroupNumbers* numbers_;
  std::array<re2::StringPiece, kSubmatches> groups_;
};

// The group's digits as a number; an absent group counts as 0. The pattern
// admits at most four digits in any group read this way.
std::uint32_t capture_u32(const TimestampMatch& match, Group group) {
  std::uint32_t value = 0;
  for (char c : match.group(group)) value = value * 10 + static_cast<std::uint32_t>(c - '0');
  return value;
}

bool is_leap_year(std::uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint32_t days_in_month(std::uint32_t year, std::uint32_t month) {
  static constexpr std::array<std::uint8_t, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// The first six digits of the fraction, padded on the right with zeros.
std::uint32_t microseconds(re2::StringPiece fraction) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    value = value * 10 + (i < fraction.size() ? static_cast<std::uint32_t>(fraction[i] - '0') : 0);
  }
  return value;
}

Result<void> set_date(const TimestampMatch& match, YamlTimestamp& out) {
  std::uint32_t year = capture_u32(match, Group::Year);
  std::uint32_t month = capture_u32(match, Group::Month);
  std::uint32_t day = capture_u32(match, Group::Day);
  if (year == 0) return EngineError::value("year " + std::to_string(year) + " is out of range");
  if (month < 1 || month > 12) return EngineError::value("month must be in 1..12");
  if (day == 0 || day > days_in_month(year, month)) {
    return EngineError::value("day is out of range for month");
  }
  out.year = static_cast<std::uint16_t>(year);
  out.month = static_cast<std::uint8_t>(month);
  out.day = static_cast<std::uint8_t>(day);
  return {};
}

Result<void> set_time(const TimestampMatch& match, YamlTimestamp& out) {
  std::uint32_t hour = capture_u32(match, Group::Hour);
  std::uint32_t minute = capture_u32(match, Group::Minute);
  std::uint32_t second = capture_u32(match, Group::Second);
  if (hour > 23) return EngineError::value("hour must be in 0..23");
  if (minute > 59) return EngineError::value("minute must be in 0..59");
  if (second > 59) return EngineError::value("second must be in 0..59");
  out.hour = static_cast<std::uint8_t>(hour);
  out.minute = static_cast<std::uint8_t>(minute);
  out.second = static_cast<std::uint8_t>(second);
  out.microsecond = microseconds(match.group(Group::Fraction));
  return {};
}

Result<void> set_zone(const TimestampMatch& match, YamlTimestamp& out) {
  if (match.present(Group::TzSign)) {
    std::uint32_t offset = capture_u32(match, Group::TzHour) * 60 + capture_u32(match, Group::TzMinute);
    if (offset > kMaxOffsetMinutes) {
      return EngineError::value(
          "offset must be a timedelta strictly between -timedelta(hours=24) and "
          "timedelta(hours=24)");
    }
    bool negative = match.group(Group::TzSign)[0] == '-';
    out.offset = negative ? -static_cast<std::int32_t>(offset) : static_cast<std::int32_t>(offset);
    out.zone = YamlZone::FixedOffset;
  } else if (match.present(Group::Tz)) {
    out.zone = YamlZone::Utc;
  } else {
    out.zone = YamlZone::Naive;
  }
  return {};
}

}  // namespace

Result<YamlTimestamp> construct_timestamp(std::string_view text) {
  BRV_TRY_ASSIGN(const RE2* pattern, init_timestamp_fields_regex());
  TimestampMatch match(*pattern);
  if (!match.match(text)) {
    // Every text the resolver pattern matches also matches this one.
    return EngineError::value("could not take the timestamp apart: '" + std::string(text) + "'");
  }
  YamlTimestamp out;
  BRV_TRY(set_date(match, out));
  if (!match.present(Group::Hour)) {
    out.zone = YamlZone::DateOnly;
    return out;
  }
  BRV_TRY(set_time(match, out));
  BRV_TRY(set_zone(match, out));
  return out;
}

}  // namespace brevink
