#include "yaml/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brevink {

namespace {

constexpr std::size_t kMaxSexagesimalFloatParts = 20;

std::string_view drop_trailing_line_feed(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

std::string without_underscores(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '_') out += c;
  }
  return out;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

EngineError invalid_literal(std::string_view digits, int base) {
  return EngineError::value("invalid literal for int() with base " + std::to_string(base) + ": '" +
                            std::string(digits) + "'");
}

// Parts combine from the last, each times 60 to the power of its distance from
// the end; any overflow, or a part reached once the multiplier has
// overflowed, makes the whole value too large.
Result<std::optional<__int128>> sexagesimal_int(std::string_view rest) {
  std::vector<std::optional<__int128>> parts;
  for (std::size_t start = 0;;) {
    std::size_t colon = rest.find(':', start);
    std::string_view part = rest.substr(start, colon == std::string_view::npos ? colon : colon - start);
    BRV_TRY_ASSIGN(auto value, parse_int_radix(part, 10));
    parts.push_back(value);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  __int128 total = 0;
  __int128 multiplier = 1;
  bool multiplier_fits = true;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    __int128 product;
    if (!multiplier_fits || !*it || __builtin_mul_overflow(**it, multiplier, &product) ||
        __builtin_add_overflow(total, product, &total)) {
      return std::optional<__int128>();
    }
    multiplier_fits = !__builtin_mul_overflow(multiplier, __int128(60), &multiplier);
  }
  return std::optional<__int128>(total);
}

// The magnitude of a decimal that std::from_chars found out of range: the
// power of ten of its first significant digit decides overflow or underflow.
double out_of_range_value(std::string_view text) {
  std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    for (char c : digits) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
  }
  std::size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 0.0;
  long long scale =
      first < point ? static_cast<long long>(point - first) : -static_cast<long long>(first - point - 1);
  return scale + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

Result<double> parse_decimal(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ptr != end || text.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    return EngineError::value("could not convert string to float: '" + std::string(text) + "'");
  }
  if (ec == std::errc::result_out_of_range) value = out_of_range_value(text);
  return value;
}

Result<double> sexagesimal_float(std::string_view rest) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t colon = rest.find(':', start);
    parts.push_back(rest.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() > kMaxSexagesimalFloatParts) {
    return EngineError::value("sexagesimal floats with more than 20 parts are not supported");
  }
  std::vector<double> values;
  for (std::string_view part : parts) {
    BRV_TRY_ASSIGN(double value, parse_decimal(part));
    values.push_back(value);
  }
  double sum = 0.0;
  unsigned __int128 base = 1;
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    sum += *it * static_cast<double>(base);
    base *= 60;
  }
  return sum;
}

}  // namespace

Result<std::optional<__int128>> parse_int_radix(std::string_view digits, int base) {
  if (digits.empty()) return invalid_literal(digits, base);
  __int128 value = 0;
  for (char c : digits) {
    int digit = digit_value(c);
    if (digit >= base) return invalid_literal(digits, base);
    if (__builtin_mul_overflow(value, __int128(base), &value) ||
        __builtin_add_overflow(value, __int128(digit), &value)) {
      return std::optional<__int128>();
    }
  }
  return std::optional<__int128>(value);
}

Result<YamlInt> construct_int(std::string_view text, YamlArena& arena) {
  std::string_view trimmed = drop_trailing_line_feed(text);
  std::string_view cleaned = trimmed;
  if (trimmed.find('_') != std::string_view::npos) {
    cleaned = arena.store(without_underscores(trimmed));
  }
  std::string_view rest = cleaned;
  bool negative = !rest.empty() && rest[0] == '-';
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) rest.remove_prefix(1);

  std::optional<__int128> magnitude;
  if (rest == "0") {
    magnitude = 0;
  } else if (rest.starts_with("0b")) {
    BRV_TRY_ASSIGN(magnitude, parse_int_radix(rest.substr(2), 2));
  } else if (rest.starts_with("0x")) {
    BRV_TRY_ASSIGN(magnitude, parse_int_radix(rest.substr(2), 16));
  } else if (rest.starts_with("0")) {
    BRV_TRY_ASSIGN(magnitude, parse_int_radix(rest, 8));
  } else if (rest.find(':') != std::string_view::npos) {
    BRV_TRY_ASSIGN(magnitude, sexagesimal_int(rest));
  } else {
    BRV_TRY_ASSIGN(magnitude, parse_int_radix(rest, 10));
  }
  if (!magnitude) return YamlInt::too_large(cleaned);
  return YamlInt::of(negative ? -*magnitude : *magnitude, cleaned);
}

Result<double> construct_float(std::string_view text) {
  std::string cleaned = without_underscores(drop_trailing_line_feed(text));
  for (char& c : cleaned) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string_view rest = cleaned;
  double sign = 1.0;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
    if (rest[0] == '-') sign = -1.0;
    rest.remove_prefix(1);
  }
  if (rest == ".inf") return sign * std::numeric_limits<double>::infinity();
  if (rest == ".nan") return std::numeric_limits<double>::quiet_NaN();
  if (rest.find(':') != std::string_view::npos) {
    BRV_TRY_ASSIGN(double value, sexagesimal_float(rest));
    return sign * value;
  }
  BRV_TRY_ASSIGN(double value, parse_decimal(rest));
  return sign * value;
}

}  // namespace brevink
