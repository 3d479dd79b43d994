// The start-up table of the module's classes.
#include "python/entities/classes.h"

#include "python/entities/permission.h"
#include "python/entities/permission_definition.h"
#include "python/entities/resource.h"
#include "python/entities/resource_definition.h"
#include "python/entities/resource_errors.h"
#include "python/entities/resource_helpers.h"
#include "python/entities/role.h"
#include "python/entities/role_definition.h"

namespace brevink::py {
namespace {

NativeClass* const kClasses[] = {
    &resource_native,
    &permission_native,
    &role_native,
    &resource_definition_native,
    &permission_definition_native,
    &role_definition_native,
    &resource_type_native,
    &resource_seed_native,
};

}  // namespace

std::span<NativeClass* const> native_classes() { return kClasses; }

PyTypeObject* native_class_named(std::string_view name) {
  for (NativeClass* cls : kClasses) {
    if (name == cls->name()) return cls->type();
  }
  return nullptr;
}

Result<void> make_native_classes() {
  set_resource_translations(invalid_resource_value, invalid_permission);
  for (NativeClass* cls : kClasses) BRV_TRY(cls->make());
  return {};
}

}  // namespace brevink::py
