#include "python/capi/resource_errors.h"

#include "engine/resource_type.h"
#include "python/convert/convert.h"
#include "python/capi/handles.h"
#include "python/convert/text.h"

namespace brevink::py {

// The package's validator raises pydantic's own error for the values; its
// normal return leaves the fixed message.
Result<Ref> invalid_resource_value(const EngineError& error) {
  const ResourceType& type = *error.resource_type();
  BRV_TRY_ASSIGN(Ref values, pairs_to_dict(error.pairs()));
  BRV_TRY_ASSIGN(Ref pairs, field_rule_pairs(type));
  BRV_TRY_ASSIGN(Ref name, new_str(*type.name));
  BRV_TRY_ASSIGN(Ref returned, call_compat("validate_resource", {name.get(), pairs.get(), values.get()}));
  return make_exception(PyExc_ValueError, "invalid value for resource '" + *type.name + "'");
}

// Validating a permission needs the host object of its resource, which the
// entity classes make; until they exist the fixed message stands alone.
Result<Ref> invalid_permission(const EngineError&) {
  return make_exception(PyExc_ValueError, "invalid permission actions");
}

}  // namespace brevink::py
