#include "python/entities/definition_lookup.h"

#include "python/entities/role_definition.h"

namespace brevink::py {
namespace {

// The record a found value holds, when it is an instance of the class.
template <class Record>
Result<Record> lookup_definition(PyObject* mapping, PyObject* exact, std::string_view name, const char* table,
                                 const NativeClassOf<Record>& cls) {
  BRV_TRY_ASSIGN(const Ref value, mapping_get(mapping, exact, name));
  if (!value) return Record();
  if (!cls.is_instance(value.get()))
    return definition_type_error(table, cls.name(), name, Py_TYPE(value.get()));
  return cls.payload(value.get());
}

}  // namespace

Result<RoleDefinitionRef> lookup_role_definition(PyObject* roles, PyObject* exact, std::string_view name) {
  return lookup_definition(roles, exact, name, "ROLES", role_definition_native);
}

Result<ResourceDefinitionRef> lookup_resource_definition(PyObject* resources, PyObject* exact,
                                                         std::string_view name) {
  return lookup_definition(resources, exact, name, "RESOURCES", resource_definition_native);
}

}  // namespace brevink::py
