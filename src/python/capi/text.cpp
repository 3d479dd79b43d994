#include "python/capi/text.h"

#include <cstring>

#include "python/capi/args.h"

namespace brevink::py {

namespace {
// The largest code point of a str that holds only ASCII.
constexpr Py_UCS4 kAsciiMax = 0x7F;
}  // namespace

Result<Ref> new_str(std::string_view text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

Result<Ref> new_ascii_str(std::string_view text) {
  // The interpreter keeps one shared empty str and one per single character.
  if (text.size() <= 1) return new_str(text);
  BRV_TRY_ASSIGN(Ref str, checked(PyUnicode_New(static_cast<Py_ssize_t>(text.size()), kAsciiMax)));
  std::memcpy(PyUnicode_1BYTE_DATA(str.get()), text.data(), text.size());
  return str;
}

Result<std::string_view> utf8_view(PyObject* str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (!data) return fetch_error();
  return std::string_view(data, static_cast<std::size_t>(size));
}

Result<std::string_view> text_argument(PyObject* object, const char* name) {
  if (!PyUnicode_Check(object)) {
    return for_argument(format_error(PyExc_TypeError, "argument '%s' must be str, not %.200s", name,
                                     Py_TYPE(object)->tp_name),
                        name);
  }
  Result<std::string_view> view = utf8_view(object);
  if (!view) return for_argument(std::move(view).error(), name);
  return view;
}

std::optional<std::string_view> encodable_text(PyObject* object) {
  if (!PyUnicode_Check(object)) return std::nullopt;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (!data) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string_view(data, static_cast<std::size_t>(size));
}

}  // namespace brevink::py
