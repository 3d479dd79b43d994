#include "python/capi/args.h"

#include <algorithm>
#include <string>
#include <vector>

namespace brevink::py {
namespace {

std::string quoted(const char* name) { return std::string("'") + name + "'"; }

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'", as the interpreter lists names.
std::string list_names(const std::vector<const char*>& names) {
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " and " + quoted(names[1]);
  std::string out;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) out += quoted(names[i]) + ", ";
  return out + "and " + quoted(names.back());
}

EngineError too_many_positional(const Signature& sig, Py_ssize_t given) {
  const std::size_t count = sig.params.size();
  const bool has_defaults = sig.required < count;
  const std::string takes = has_defaults
                                ? "from " + std::to_string(sig.required) + " to " + std::to_string(count)
                                : std::to_string(count);
  const bool plural = has_defaults || count != 1;
  return error_of(PyExc_TypeError, std::string(sig.function) + "() takes " + takes + " positional argument" +
                                       (plural ? "s" : "") + " but " + std::to_string(given) + " " +
                                       (given == 1 ? "was" : "were") + " given");
}

EngineError missing(const Signature& sig, const std::vector<const char*>& names) {
  return error_of(PyExc_TypeError, std::string(sig.function) + "() missing " + std::to_string(names.size()) +
                                       " required positional argument" + (names.size() > 1 ? "s" : "") +
                                       ": " + list_names(names));
}

Result<void> bind_keywords(const Signature& sig, PyObject* const* values, PyObject* kwnames,
                           std::span<PyObject*> out) {
  const Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < count; ++k) {
    PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
    const auto slot = std::find_if(sig.params.begin(), sig.params.end(), [&](const char* name) {
      return PyUnicode_CompareWithASCIIString(keyword, name) == 0;
    });
    if (slot == sig.params.end()) {
      return format_error(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", sig.function,
                          keyword);
    }
    PyObject*& target = out[static_cast<std::size_t>(slot - sig.params.begin())];
    if (target)
      return format_error(PyExc_TypeError, "%s() got multiple values for argument '%S'", sig.function,
                          keyword);
    target = values[k];
  }
  return {};
}

}  // namespace

// Checks in the interpreter's order: keywords first, then the positional count,
// then what is missing.
Result<void> bind_args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       std::span<PyObject*> out) {
  std::fill(out.begin(), out.end(), nullptr);
  const auto positional = std::min<std::size_t>(static_cast<std::size_t>(nargs), out.size());
  std::copy_n(args, positional, out.begin());
  if (kwnames) BRV_TRY(bind_keywords(sig, args + nargs, kwnames, out));
  if (static_cast<std::size_t>(nargs) > sig.params.size()) return too_many_positional(sig, nargs);
  std::vector<const char*> absent;
  for (std::size_t i = 0; i < sig.required; ++i) {
    if (!out[i]) absent.push_back(sig.params[i]);
  }
  if (!absent.empty()) return missing(sig, absent);
  return {};
}

EngineError for_argument(EngineError&& error, const char* name) {
  return std::move(error).with_note(std::string("while processing '") + name + "'");
}

}  // namespace brevink::py
