#include "python/entities/definition_lookup.h"

#include "python/entities/role_definition.h"

namespace brevink::py {
namespace {

// The record a found value holds, when it is an instance of the class.
template <class Record, class IsInstance, class RecordOf>
Result<Record> lookup_definition(PyObject* mapping, PyObject* exact, std::string_view name, const char* table,
                                 const char* cls, IsInstance&& is_instance, RecordOf&& record_of) {
  BRV_TRY_ASSIGN(const Ref value, mapping_get(mapping, exact, name));
  if (!value) return Record();
  if (!is_instance(value.get())) return definition_type_error(table, cls, name, Py_TYPE(value.get()));
  return record_of(value.get());
}

}  // namespace

Result<RoleDefinitionRef> lookup_role_definition(PyObject* roles, PyObject* exact, std::string_view name) {
  return lookup_definition<RoleDefinitionRef>(roles, exact, name, "ROLES", "RoleDefinition",
                                              is_role_definition, role_definition_record);
}

Result<ResourceDefinitionRef> lookup_resource_definition(PyObject* resources, PyObject* exact,
                                                         std::string_view name) {
  return lookup_definition<ResourceDefinitionRef>(resources, exact, name, "RESOURCES", "ResourceDefinition",
                                                  is_resource_definition, resource_definition_record);
}

}  // namespace brevink::py
