#include "python/entities/role_resources.h"

#include "python/convert/convert.h"
#include "python/capi/text.h"
#include "python/entities/resource_definition.h"

namespace brevink::py {

Result<PyObject*> RoleResources::key_of(std::string_view name) {
  if (const auto found = keys_.find(name); found != keys_.end()) return found->second.get();
  BRV_TRY_ASSIGN(Ref key, new_str(name));
  return keys_.emplace(std::string(name), std::move(key)).first->second.get();
}

Result<std::shared_ptr<const ResourceDefinition>> RoleResources::lookup_resource_definition(
    std::string_view name) {
  BRV_TRY_ASSIGN(PyObject * key, key_of(name));
  BRV_TRY_ASSIGN(Ref value, checked(PyObject_GetItem(resources_, key)));
  if (resource_definition_native.is_instance(value.get())) return resource_definition_native.payload(value.get());
  if (foreign_ == ForeignResource::LegacyFallback) return EngineError::legacy_fallback();
  return definition_type_error("RESOURCES", "ResourceDefinition", name, Py_TYPE(value.get()));
}

}  // namespace brevink::py
