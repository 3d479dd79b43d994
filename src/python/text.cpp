#include "python/text.h"

namespace brevink::py {

Result<Ref> new_str(std::string_view text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

Result<Ref> new_str_list(const std::vector<std::string>& texts) {
  BRV_TRY_ASSIGN(Ref list, checked(PyList_New(static_cast<Py_ssize_t>(texts.size()))));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    BRV_TRY_ASSIGN(Ref item, new_str(texts[i]));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

Result<std::string_view> utf8_view(PyObject* str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (!data) return fetch_error();
  return std::string_view(data, static_cast<std::size_t>(size));
}

}  // namespace brevink::py
