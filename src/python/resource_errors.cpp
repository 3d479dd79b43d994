#include "python/resource_errors.h"

#include "python/text.h"

namespace brevink::py {

// The validators need the host classes of resources, which the entity classes
// bring; until then both kinds raise the texts used when a validator returns.
Result<Ref> invalid_resource_value(const EngineError&) {
  return make_exception(PyExc_ValueError, "invalid value for resource");
}

Result<Ref> invalid_permission(const EngineError&) {
  return make_exception(PyExc_ValueError, "invalid permission actions");
}

}  // namespace brevink::py
