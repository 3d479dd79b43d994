#include "python/entities/pydantic_version.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "engine/model/parse.h"
#include "python/capi/handles.h"
#include "python/capi/text.h"

namespace brevink::py {
namespace {

// Set once, under the interpreter lock; never reset.
std::optional<bool> is_v2;

// The major version: the text before the first ".", white space stripped, an
// optional "+" and decimal digits that fit 32 bits.
std::optional<std::uint32_t> major_version(std::string_view text) {
  std::string_view part = strip_white_space(text.substr(0, text.find('.')));
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

Result<bool> read_version() {
  BRV_TRY_ASSIGN(Ref version, import_attr("pydantic", "VERSION"));
  BRV_TRY_ASSIGN(Ref text, checked(PyObject_Str(version.get())));
  BRV_TRY_ASSIGN(std::string_view utf8, utf8_view(text.get()));
  const std::optional<std::uint32_t> major = major_version(utf8);
  if (!major) {
    return error_of(PyExc_RuntimeError,
                    "brevink_auth: cannot read the pydantic version " + std::string(utf8));
  }
  return *major >= 2;
}

}  // namespace

Result<bool> pydantic_v2() {
  if (is_v2) return *is_v2;
  BRV_TRY_ASSIGN(const bool read, read_version());
  if (!is_v2) is_v2 = read;
  return *is_v2;
}

}  // namespace brevink::py
