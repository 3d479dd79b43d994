// The caller's `resources` as role-definition parsing reads it: a plain item
// look-up per permission clause, with no membership test first, so any object
// with item access serves and its own KeyError (or other exception) is what the
// caller sees.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/model/engine_host.h"
#include "python/capi/py_ref.h"
#include "python/capi/host_error.h"

namespace brevink::py {

// What a value that is not a ResourceDefinition means.
enum class ForeignResource : bool {
  // parse_role: the pure implementation takes the call over.
  LegacyFallback,
  // load_roles: the definition type error naming RESOURCES.
  Error,
};

class RoleResources final : public ResourceLookup {
 public:
  // `resources` is borrowed and must outlive the look-ups.
  RoleResources(PyObject* resources, ForeignResource foreign) : resources_(resources), foreign_(foreign) {}

  // Never null: a missing name is the mapping's own exception.
  Result<std::shared_ptr<const ResourceDefinition>> lookup_resource_definition(
      std::string_view name) override;

 private:
  PyObject* resources_;
  ForeignResource foreign_;
};

}  // namespace brevink::py
