#include "python/entities/pydantic_version.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "python/capi/handles.h"
#include "python/capi/text.h"

namespace brevink::py {
namespace {

// Set once, under the interpreter lock; never reset.
std::optional<bool> is_v2;

// The Unicode White_Space property.
bool is_white_space(Py_UCS4 c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The major version: the text before the first ".", white space stripped, an
// optional "+" and decimal digits that fit 32 bits.
std::optional<std::uint32_t> major_version(PyObject* text) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
  Py_ssize_t end = PyUnicode_FindChar(text, '.', 0, length, 1);
  if (end < 0) end = length;
  Py_ssize_t start = 0;
  while (start < end && is_white_space(PyUnicode_READ_CHAR(text, start))) ++start;
  while (end > start && is_white_space(PyUnicode_READ_CHAR(text, end - 1))) --end;
  if (start < end && PyUnicode_READ_CHAR(text, start) == '+') ++start;
  if (start == end) return std::nullopt;
  std::uint64_t value = 0;
  for (Py_ssize_t i = start; i < end; ++i) {
    const Py_UCS4 c = PyUnicode_READ_CHAR(text, i);
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

Result<bool> read_version() {
  BRV_TRY_ASSIGN(Ref version, import_attr("pydantic", "VERSION"));
  BRV_TRY_ASSIGN(Ref text, checked(PyObject_Str(version.get())));
  BRV_TRY_ASSIGN(std::string_view utf8, utf8_view(text.get()));
  const std::optional<std::uint32_t> major = major_version(text.get());
  if (!major) {
    return error_of(PyExc_RuntimeError, "brevink_auth: cannot read the pydantic version " + std::string(utf8));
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
