// arg_matches and check_wildcard: the engine's matcher and argument rules on
// strings, and the package's own expressions, with host semantics, on
// anything else.
#include <array>

#include "engine/model/action.h"
#include "engine/check/match.h"
#include "python/capi/args.h"
#include "python/capi/boundary.h"
#include "python/convert/convert.h"
#include "python/functions/functions.h"
#include "python/convert/python_host.h"
#include "python/capi/static_str.h"
#include "python/capi/text.h"

namespace brevink::py {
namespace {

StaticStr kStar("*");
StaticStr kDotStar(".*");
StaticStr kReplace("replace");
StaticStr kPartialPattern("(^[^\\*]*$)|(^[^\\*]*\\*$)");

Result<Ref> truth(PyObject* object) {
  BRV_TRY_ASSIGN(const bool value, truth_of(object));
  return Ref::borrow(value ? Py_True : Py_False);
}

// bool(re.fullmatch(role_value.replace("*", ".*"), filter_value))
Result<Ref> host_arg_matches(PyObject* role_value, PyObject* filter_value) {
  BRV_TRY_ASSIGN(PyObject * replace, kReplace.get());
  BRV_TRY_ASSIGN(PyObject * star, kStar.get());
  BRV_TRY_ASSIGN(PyObject * dot_star, kDotStar.get());
  PyObject* args[] = {role_value, star, dot_star};
  BRV_TRY_ASSIGN(Ref pattern, checked(PyObject_VectorcallMethod(replace, args, 3, nullptr)));
  BRV_TRY_ASSIGN(Ref match, call_fullmatch(pattern.get(), filter_value));
  return truth(match.get());
}

Result<Ref> arg_matches_body(PyObject* role_value, PyObject* filter_value) {
  const std::optional<std::string_view> role_text = encodable_text(role_value);
  const std::optional<std::string_view> filter_text = role_text ? encodable_text(filter_value) : std::nullopt;
  if (!role_text || !filter_text) return host_arg_matches(role_value, filter_value);
  PythonRegex regex;
  BRV_TRY_ASSIGN(const bool matched, match_arg_value(*role_text, *filter_text, regex));
  return Ref::borrow(matched ? Py_True : Py_False);
}

// A str that cannot be encoded is read with its lone surrogates replaced:
// only its "*" characters decide the rule.
Result<bool> str_accepted(Wildcard rule, PyObject* value) {
  if (const std::optional<std::string_view> text = encodable_text(value))
    return wildcard_accepts(rule, *text);
  BRV_TRY_ASSIGN(Ref bytes, checked(PyUnicode_AsEncodedString(value, "utf-8", "replace")));
  return wildcard_accepts(rule, std::string_view(PyBytes_AS_STRING(bytes.get()),
                                                 static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get()))));
}

Result<bool> contains_star(PyObject* value) {
  BRV_TRY_ASSIGN(PyObject * star, kStar.get());
  const int found = PySequence_Contains(value, star);
  if (found < 0) return fetch_error();
  return found == 1;
}

// The package's rules, evaluated with the host's own operations on `value`.
Result<bool> host_accepted(Wildcard rule, PyObject* value) {
  switch (rule) {
    case Wildcard::Wildcard: {
      BRV_TRY_ASSIGN(PyObject * star, kStar.get());
      BRV_TRY_ASSIGN(Ref equal, checked(PyObject_RichCompare(value, star, Py_EQ)));
      BRV_TRY_ASSIGN(const bool is_star, truth_of(equal.get()));
      if (is_star) return true;
      BRV_TRY_ASSIGN(const bool has_star, contains_star(value));
      return !has_star;
    }
    case Wildcard::PartialWildcard: {
      BRV_TRY_ASSIGN(PyObject * pattern, kPartialPattern.get());
      BRV_TRY_ASSIGN(Ref match, call_fullmatch(pattern, value));
      return truth_of(match.get());
    }
    case Wildcard::Specified: {
      BRV_TRY_ASSIGN(const bool has_star, contains_star(value));
      return !has_star;
    }
  }
  return false;
}

Result<Ref> check_wildcard_body(PyObject* wildcard, PyObject* value) {
  BRV_TRY_ASSIGN(const int code, wildcard_from_host(wildcard));
  if (code == kInvalidWildcard) {
    return error_of(PyExc_KeyError, wildcard);
  }
  const auto rule = static_cast<Wildcard>(code);
  Result<bool> accepted = PyUnicode_Check(value) ? str_accepted(rule, value) : host_accepted(rule, value);
  if (!accepted) return std::move(accepted).error();
  if (!accepted.value()) return EngineError::assertion();
  return Ref::borrow(value);
}

constexpr std::array<const char*, 2> kArgMatchesParams = {"role_value", "filter_value"};
constexpr std::array<const char*, 2> kCheckWildcardParams = {"wildcard", "value"};

PyObject* arg_matches(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_with_args("arg_matches", kArgMatchesParams, args, nargs, kwnames,
                        [](const auto& bound) { return arg_matches_body(bound[0], bound[1]); });
}

PyObject* check_wildcard(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_with_args("check_wildcard", kCheckWildcardParams, args, nargs, kwnames,
                        [](const auto& bound) { return check_wildcard_body(bound[0], bound[1]); });
}

}  // namespace

PyMethodDef arg_matches_def =
    fastcall_def("arg_matches", arg_matches,
                 BRV_DOC("arg_matches(role_value, filter_value)",
                         "`bool(re.fullmatch(role_value.replace(\"*\", \".*\"), filter_value))`."));

PyMethodDef check_wildcard_def = fastcall_def(
    "check_wildcard", check_wildcard,
    BRV_DOC("check_wildcard(wildcard, value)",
            "`WILDCARD_CHECK[wildcard](value)`: returns `value`, or raises `AssertionError()`."));

}  // namespace brevink::py
