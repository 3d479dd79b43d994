#include "yaml/patterns.h"

#include <string>

namespace brevink {

namespace {

// "\n?" before the end lets a text end in one line feed, as "$" does in the
// patterns these mirror.
constexpr const char* kIntPattern =
    R"(\A(?:[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+)\n?\z)";
constexpr const char* kFloatPattern =
    R"(\A(?:[-+]?(?:[0-9][0-9_]*)\.[0-9_]*(?:[eE][-+][0-9]+)?|\.[0-9][0-9_]*(?:[eE][-+][0-9]+)?|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\.[0-9_]*|[-+]?\.(?:inf|Inf|INF)|\.(?:nan|NaN|NAN))\n?\z)";
constexpr const char* kTimestampPattern =
    R"(\A(?:[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]|[0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?(?:[Tt]|[ \t]+)[0-9][0-9]?:[0-9][0-9]:[0-9][0-9](?:\.[0-9]*)?(?:[ \t]*(?:Z|[-+][0-9][0-9]?(?::[0-9][0-9])?))?)\n?\z)";
constexpr const char* kTimestampFieldsPattern =
    R"(\A(?P<year>[0-9][0-9][0-9][0-9])-(?P<month>[0-9][0-9]?)-(?P<day>[0-9][0-9]?)(?:(?:[Tt]|[ \t]+)(?P<hour>[0-9][0-9]?):(?P<minute>[0-9][0-9]):(?P<second>[0-9][0-9])(?:\.(?P<fraction>[0-9]*))?(?:[ \t]*(?P<tz>Z|(?P<tz_sign>[-+])(?P<tz_hour>[0-9][0-9]?)(?::(?P<tz_minute>[0-9][0-9]))?))?)?\n?\z)";

RE2::Options pattern_options(bool captures) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_never_capture(!captures);
  return options;
}

Result<const RE2*> compiled(const RE2& pattern) {
  if (!pattern.ok()) {
    return EngineError::regex("could not compile the YAML resolver pattern " + pattern.pattern() + ": " +
                              pattern.error());
  }
  return &pattern;
}

// A function-local static per pattern: the first caller compiles, concurrent
// first callers wait for it, and the compiled pattern is shared read-only
// afterwards.
template <const char* const* Pattern, bool Captures>
Result<const RE2*> compiled_once() {
  static const RE2 pattern(*Pattern, pattern_options(Captures));
  return compiled(pattern);
}

}  // namespace

Result<const RE2*> init_int_regex() { return compiled_once<&kIntPattern, false>(); }
Result<const RE2*> init_float_regex() { return compiled_once<&kFloatPattern, false>(); }
Result<const RE2*> init_timestamp_regex() { return compiled_once<&kTimestampPattern, false>(); }
Result<const RE2*> init_timestamp_fields_regex() { return compiled_once<&kTimestampFieldsPattern, true>(); }

}  // namespace brevink
