// Templates of convert.h.
#pragma once

#include "python/capi/text.h"

namespace brevink::py {

// Each pair's name and value as new str; works for an ArgMap and for
// (name, value) text pair lists alike.
template <class Pairs>
Result<Ref> pairs_to_dict(const Pairs& pairs) {
  BRV_TRY_ASSIGN(Ref dict, checked(PyDict_New()));
  for (const auto& [name, value] : pairs) {
    BRV_TRY_ASSIGN(Ref key, new_str(name));
    BRV_TRY_ASSIGN(Ref text, new_str(text_of(value)));
    BRV_TRY(checked_status(PyDict_SetItem(dict.get(), key.get(), text.get())));
  }
  return dict;
}

template <class T, class Convert>
Conversion<std::vector<T>> convert_items(PyObject* iterable, Convert&& convert) {
  BRV_TRY_ASSIGN(Ref iter, checked(PyObject_GetIter(iterable)));
  std::vector<T> items;
  while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
    BRV_TRY_ASSIGN(std::optional<T> converted, convert(item.get()));
    if (!converted) return std::optional<std::vector<T>>();
    items.push_back(std::move(*converted));
  }
  if (PyErr_Occurred()) return fetch_error();
  return std::optional<std::vector<T>>(std::move(items));
}

}  // namespace brevink::py
