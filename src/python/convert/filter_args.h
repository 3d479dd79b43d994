// The conversions only the role filter functions use: filters, target role
// names and scope dimensions. Outcomes as for every conversion: a value, not
// representable (an empty optional), or a host error.
#pragma once

#include <string>
#include <vector>

#include "engine/check/role_filter.h"
#include "python/convert/convert.h"

namespace brevink::py {

// A dict (subclasses included) read from its own storage. An entry whose value
// is None, or whose key is not a str, is passed over; a str key with a value
// that is neither None nor a str is not representable.
Conversion<Filters> extract_filters(PyObject* object);

// None is no restriction; a set, frozenset, list, tuple or dict (its keys)
// gives its str items; anything else is not representable.
Conversion<TargetRoles> extract_target_roles(PyObject* object);

// The str items of any iterable, in order; other items are passed over.
Result<std::vector<std::string>> extract_scope_dims(PyObject* object);

}  // namespace brevink::py
