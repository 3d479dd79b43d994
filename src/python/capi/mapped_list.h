// A new host list made of one new object per element of a range, in order.
#pragma once

#include <iterator>

#include "python/capi/host_error.h"

namespace brevink::py {

template <class Range, class Make>
Result<Ref> mapped_list(const Range& range, Make make) {
  BRV_TRY_ASSIGN(Ref list, checked(PyList_New(static_cast<Py_ssize_t>(std::size(range)))));
  Py_ssize_t i = 0;
  for (const auto& element : range) {
    BRV_TRY_ASSIGN(Ref item, make(element));
    PyList_SET_ITEM(list.get(), i++, item.release());
  }
  return list;
}

}  // namespace brevink::py
