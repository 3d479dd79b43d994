#include "python/entities/resource_errors.h"

#include "engine/model/resource_type.h"
#include "python/capi/handles.h"
#include "python/capi/text.h"
#include "python/convert/convert.h"
#include "python/entities/resource.h"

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

// The action names go as str (the unknown one included) so that pydantic
// names the offending value; the resource as its host object, made without
// validation.
Result<Ref> invalid_permission(const EngineError& error) {
  BRV_TRY_ASSIGN(Ref actions, checked(PySet_New(nullptr)));
  for (const std::string& name : error.texts()) {
    BRV_TRY_ASSIGN(Ref text, new_str(name));
    BRV_TRY(checked_status(PySet_Add(actions.get(), text.get())));
  }
  BRV_TRY_ASSIGN(Ref resource, resource_to_host(*error.resource()));
  BRV_TRY_ASSIGN(Ref resource_name, new_str(error.text()));
  BRV_TRY_ASSIGN(Ref values, checked(PyDict_New()));
  BRV_TRY(checked_status(PyDict_SetItemString(values.get(), "actions", actions.get())));
  BRV_TRY(checked_status(PyDict_SetItemString(values.get(), "resource", resource.get())));
  BRV_TRY(checked_status(PyDict_SetItemString(values.get(), "resource_name", resource_name.get())));
  BRV_TRY_ASSIGN(Ref returned, call_compat("validate_permission", {values.get()}));
  return make_exception(PyExc_ValueError, "invalid permission actions");
}

}  // namespace brevink::py
