// The look-ups of definitions in the `roles` and `resources` mappings that the
// token-side functions receive, and the engine's look-up callbacks over them.
// An exact dict is read directly; any other mapping by a membership test and
// then an item look-up, so a dict subclass's missing-key hook is never reached.
#pragma once

#include <string_view>

#include "engine/model/engine_host.h"
#include "python/capi/host_error.h"
#include "python/convert/convert.h"
#include "python/entities/resource_definition.h"

namespace brevink::py {

// A null record when the name is absent. A value of another class is the
// AttributeError naming the table; a failing mapping is its own exception.
Result<RoleDefinitionRef> lookup_role_definition(PyObject* roles, PyObject* exact, std::string_view name);
Result<ResourceDefinitionRef> lookup_resource_definition(PyObject* resources, PyObject* exact,
                                                         std::string_view name);

// Whether the mapping is an exact dict is decided once, when the call starts.
class HostRoles final : public RoleLookup {
 public:
  explicit HostRoles(PyObject* roles) : roles_(roles), exact_(exact_dict(roles)) {}
  Result<RoleDefinitionRef> lookup_role_definition(std::string_view name) override {
    return py::lookup_role_definition(roles_, exact_, name);
  }
  PyObject* mapping() const { return roles_; }

 private:
  PyObject* roles_;
  PyObject* exact_;
};

class HostResources final : public ResourceLookup {
 public:
  explicit HostResources(PyObject* resources) : resources_(resources), exact_(exact_dict(resources)) {}
  Result<ResourceDefinitionRef> lookup_resource_definition(std::string_view name) override {
    return py::lookup_resource_definition(resources_, exact_, name);
  }

 private:
  PyObject* resources_;
  PyObject* exact_;
};

}  // namespace brevink::py
