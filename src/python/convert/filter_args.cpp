#include "python/convert/filter_args.h"

#include "python/capi/text.h"

namespace brevink::py {
namespace {

// Calls `add` with the text of each str item of an iterable; other items are
// passed over, and an unencodable str is its encoding error.
template <class Add>
Result<void> for_each_str_item(PyObject* iterable, Add&& add) {
  BRV_TRY_ASSIGN(const Ref iterator, checked(PyObject_GetIter(iterable)));
  while (const Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    if (!PyUnicode_Check(item.get())) continue;
    BRV_TRY_ASSIGN(const std::string_view text, utf8_view(item.get()));
    add(text);
  }
  if (PyErr_Occurred()) return fetch_error();
  return {};
}

bool takes_target_roles(PyObject* object) {
  return PyAnySet_Check(object) || PyList_Check(object) || PyTuple_Check(object) || PyDict_Check(object);
}

}  // namespace

Conversion<Filters> extract_filters(PyObject* object) {
  if (!PyDict_Check(object)) return std::optional<Filters>();
  Filters filters;
  Py_ssize_t pos = 0;
  PyObject *key = nullptr, *value = nullptr;
  // Borrowed from the dict's storage: encoding a str runs no host code that
  // could change the dict.
  while (PyDict_Next(object, &pos, &key, &value)) {
    if (value == Py_None || !PyUnicode_Check(key)) continue;
    BRV_TRY_ASSIGN(const std::string_view name, utf8_view(key));
    if (!PyUnicode_Check(value)) return std::optional<Filters>();
    BRV_TRY_ASSIGN(const std::string_view text, utf8_view(value));
    filters.insert_or_assign(std::string(name), std::string(text));
  }
  return std::optional<Filters>(std::move(filters));
}

Conversion<TargetRoles> extract_target_roles(PyObject* object) {
  if (object == Py_None) return std::optional<TargetRoles>(TargetRoles());
  if (!takes_target_roles(object)) return std::optional<TargetRoles>();
  TargetRoles names(std::in_place);
  BRV_TRY(for_each_str_item(object, [&](std::string_view text) { names->emplace(text); }));
  return std::optional<TargetRoles>(std::move(names));
}

Result<std::vector<std::string>> extract_scope_dims(PyObject* object) {
  std::vector<std::string> dims;
  BRV_TRY(for_each_str_item(object, [&](std::string_view text) { dims.emplace_back(text); }));
  return dims;
}

}  // namespace brevink::py
