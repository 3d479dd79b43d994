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

}  // namespace brevink::py
