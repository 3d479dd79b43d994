// parse_role(role_signature, role_yaml, resources): one role of the package's
// host role table resolved natively, sub-roles included. What the engine
// cannot represent turns up only during the walk; the call then starts over in
// the pure implementation, which parsing leaves nothing behind to undo.
#include <array>

#include "engine/resolve/role_resolve.h"
#include "python/capi/args.h"
#include "python/capi/boundary.h"
#include "python/capi/handles.h"
#include "python/convert/host_role_table.h"
#include "python/entities/role_resources.h"
#include "python/capi/text.h"
#include "python/entities/role_definition.h"
#include "python/functions/functions.h"

namespace brevink::py {
namespace {

constexpr std::array<const char*, 3> kParams = {"role_signature", "role_yaml", "resources"};

// Everything the walk made is gone when this returns, before any fallback.
Result<RoleDefinitionRef> resolve(std::string_view signature, PyObject* role_yaml, PyObject* resources) {
  HostRoleTable table(role_yaml);
  RoleResources lookup(resources, ForeignResource::LegacyFallback);
  RoleMemo memo;
  RoleRecords records;
  return resolve_role_definition(table, signature, lookup, memo, records);
}

PyObject* parse_role(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 3> bound{};
    BRV_TRY(bind_args({"parse_role", kParams, 3}, args, nargs, kwnames, bound));
    const auto legacy = [&] { return call_compat("legacy_parse_role", {bound[0], bound[1], bound[2]}); };
    if (!PyUnicode_Check(bound[0])) return legacy();
    BRV_TRY_ASSIGN(std::string_view signature, utf8_view(bound[0]));
    Result<RoleDefinitionRef> definition = resolve(signature, bound[1], bound[2]);
    if (definition) return role_definition_native.to_host(std::move(definition).value());
    if (definition.error().is_legacy_fallback()) return legacy();
    return std::move(definition).error();
  });
}

}  // namespace

PyMethodDef parse_role_def = fastcall_def(
    "parse_role", parse_role,
    BRV_DOC("parse_role(role_signature, role_yaml, resources)",
            "`parse_role(role_signature, role_yaml, resources)` over Python dicts.\n"
            "\n"
            "Signatures and body items that are not strings, and resources that are not\n"
            "`ResourceDefinition`s, are left to the legacy Python `parse_role` (parsing is free of side\n"
            "effects on the definitions, so it simply starts over)."));

}  // namespace brevink::py
