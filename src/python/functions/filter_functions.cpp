// filter_roles and filter_one_role: role filtering from Python. Arguments the
// engine cannot represent hand the whole call, unchanged, to the package's
// pure twins in `_compat`.
#include <array>

#include "engine/check/role_filter.h"
#include "python/capi/handles.h"
#include "python/capi/mapped_list.h"
#include "python/entities/definition_lookup.h"
#include "python/convert/filter_args.h"
#include "python/convert/python_host.h"
#include "python/convert/token_claim.h"
#include "python/entities/protocol.h"
#include "python/entities/role.h"
#include "python/entities/role_definition.h"
#include "python/functions/functions.h"

namespace brevink::py {
namespace {

// The twin's result is returned as it comes, but it must be a list.
Result<Ref> call_legacy(const char* name, const std::array<PyObject*, 5>& args) {
  BRV_TRY_ASSIGN(Ref result, call_compat(name, {args[0], args[1], args[2], args[3], args[4]}));
  if (!PyList_Check(result.get())) return conversion_type_error(result.get(), "list");
  return result;
}

// (RoleDefinition, arguments dict) per record, the dict made first.
Result<Ref> records_to_host(const std::vector<FilterRecord>& records) {
  return mapped_list(records, [](const FilterRecord& record) -> Result<Ref> {
    BRV_TRY_ASSIGN(Ref args, pairs_to_dict(record.args));
    BRV_TRY_ASSIGN(Ref definition, role_definition_native.to_host(record.definition));
    return checked(PyTuple_Pack(2, definition.get(), args.get()));
  });
}

// roles, token_roles_claim, filters, target_roles, scope_dims
Result<Ref> filter_roles_body(const std::array<PyObject*, 5>& args) {
  BRV_TRY_ASSIGN(const std::optional<Filters> filters, extract_filters(args[2]));
  BRV_TRY_ASSIGN(const std::optional<TargetRoles> targets, extract_target_roles(args[3]));
  if (!filters || !targets) return call_legacy("legacy_filter_roles", args);
  BRV_TRY_ASSIGN(HostClaim claim, HostClaim::collect(args[0], args[1]));
  BRV_TRY_ASSIGN(const std::vector<std::string> scope_dims, extract_scope_dims(args[4]));
  EngineCaches& caches = engine_caches();
  HostRoles roles(args[0]);
  PythonRegex regex;
  BRV_TRY_ASSIGN(const std::vector<RoleRef> found,
                 filter_token_roles(caches, roles, claim, *filters, *targets, scope_dims, regex));
  return mapped_list(found, [](const RoleRef& role) { return role_native.to_host(role); });
}

// role_def, role_args, filters, target_roles, scope_dims
Result<Ref> filter_one_role_body(const std::array<PyObject*, 5>& args) {
  const bool is_definition = role_definition_native.is_instance(args[0]);
  BRV_TRY_ASSIGN(const std::optional<ArgMap> start, extract_str_map(args[1]));
  BRV_TRY_ASSIGN(const std::optional<Filters> filters, extract_filters(args[2]));
  BRV_TRY_ASSIGN(const std::optional<TargetRoles> targets, extract_target_roles(args[3]));
  if (!is_definition || !start || !filters || !targets) return call_legacy("legacy_filter_one_role", args);
  BRV_TRY_ASSIGN(const std::vector<std::string> scope_dims, extract_scope_dims(args[4]));
  PythonRegex regex;
  BRV_TRY_ASSIGN(const std::vector<FilterRecord> records,
                 filter_role_tree(role_definition_native.payload(args[0]), *start, *filters, *targets,
                                  scope_dims, regex));
  return records_to_host(records);
}

constexpr std::array<const char*, 5> kFilterRolesParams = {"roles", "token_roles_claim", "filters",
                                                           "target_roles", "scope_dims"};
constexpr std::array<const char*, 5> kFilterOneRoleParams = {"role_def", "role_args", "filters",
                                                             "target_roles", "scope_dims"};

PyObject* filter_roles(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_with_args("filter_roles", kFilterRolesParams, args, nargs, kwnames, filter_roles_body);
}

PyObject* filter_one_role(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_with_args("filter_one_role", kFilterOneRoleParams, args, nargs, kwnames, filter_one_role_body);
}

}  // namespace

PyMethodDef filter_roles_def = fastcall_def(
    "filter_roles", filter_roles,
    BRV_DOC("filter_roles(roles, token_roles_claim, filters, target_roles, scope_dims)",
            "`BrevinkIdToken.filter_roles` once filters or role names are given (the caller checks\n"
            "unknown role names and handles the no-filter case)."));

PyMethodDef filter_one_role_def =
    fastcall_def("filter_one_role", filter_one_role,
                 BRV_DOC("filter_one_role(role_def, role_args, filters, target_roles, scope_dims)",
                         "`BrevinkIdToken._filter_one_role(role_def, role_args, filters, target_roles)`."));

}  // namespace brevink::py
