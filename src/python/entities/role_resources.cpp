#include "python/entities/role_resources.h"

#include "python/convert/convert.h"
#include "python/capi/text.h"
#include "python/convert/key_strings.h"
#include "python/entities/resource_definition.h"

namespace brevink::py {

Result<std::shared_ptr<const ResourceDefinition>> RoleResources::lookup_resource_definition(
    std::string_view name) {
  BRV_TRY_ASSIGN(const Ref key, key_str(name));
  BRV_TRY_ASSIGN(Ref value, checked(PyObject_GetItem(resources_, key.get())));
  if (resource_definition_native.is_instance(value.get()))
    return resource_definition_native.payload(value.get());
  if (foreign_ == ForeignResource::LegacyFallback) return EngineError::legacy_fallback();
  return definition_type_error("RESOURCES", "ResourceDefinition", name, Py_TYPE(value.get()));
}

}  // namespace brevink::py
