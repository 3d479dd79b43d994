// build_role, build_permission, auth_roles and assert_every: the questions the
// package's identity-token class asks about a token, answered through the two
// caches against the caller's `roles` and `resources` mappings.
#include <array>

#include "engine/build/permission_build.h"
#include "engine/model/role_args.h"
#include "engine/build/role_cache.h"
#include "engine/check/token_check.h"
#include "python/convert/convert.h"
#include "python/entities/definition_lookup.h"
#include "python/convert/python_host.h"
#include "python/capi/text.h"
#include "python/convert/token_claim.h"
#include "python/entities/permission.h"
#include "python/entities/role.h"
#include "python/functions/functions.h"

namespace brevink::py {
namespace {

// The text of a signature or permission string; anything but a str is the
// error the pure implementation's str method call would have raised.
Result<std::string_view> required_text(PyObject* object, const char* what) {
  if (!PyUnicode_Check(object)) return require_str(object, "partition", what);
  return utf8_view(object);
}

Result<Ref> build_role_body(PyObject* roles, PyObject* signature) {
  BRV_TRY_ASSIGN(const std::string_view text, required_text(signature, "role strings"));
  EngineCaches& caches = engine_caches();
  const std::string_view name = role_name_of(text);
  BRV_TRY_ASSIGN(const RoleDefinitionRef definition, lookup_role_definition(roles, exact_dict(roles), name));
  if (!definition) return EngineError::key(std::string(name));
  BRV_TRY_ASSIGN(RoleRef role, build_role_from_signature(caches, definition, text));
  return role_native.to_host(std::move(role));
}

Result<Ref> build_permission_body(PyObject* resources, PyObject* permission) {
  BRV_TRY_ASSIGN(const std::string_view text, required_text(permission, "permission strings"));
  HostResources lookup(resources);
  BRV_TRY_ASSIGN(Permission built, build_permission_cached(engine_caches(), lookup, text));
  return permission_native.to_host(std::move(built));
}

Result<Ref> auth_roles_body(PyObject* roles, PyObject* claim) {
  BRV_TRY_ASSIGN(HostClaim entries, HostClaim::collect(roles, claim));
  HostRoles lookup(roles);
  BRV_TRY_ASSIGN(const std::vector<RoleRef> built, claim_roles(engine_caches(), lookup, entries));
  return mapped_list(built, [](const RoleRef& role) { return role_native.to_host(role); });
}

// One permission item of assert_every against the collected claim.
Result<void> assert_granted(EngineCaches& caches, HostRoles& roles, HostResources& resources,
                            HostClaim& claim, PyObject* item) {
  if (!PyUnicode_Check(item)) return require_str(item, "partition", "permission strings");
  // A permission the engine cannot read is never a grant.
  const std::optional<std::string_view> text = encodable_text(item);
  if (!text) return EngineError::insufficient_rights();
  BRV_TRY_ASSIGN(const auto record, build_permission_shared(caches, resources, *text));
  PythonRegex regex;
  BRV_TRY_ASSIGN(const bool granted, claim_grants(caches, roles, claim, record->permission, regex));
  if (!granted) return EngineError::insufficient_rights();
  return {};
}

Result<Ref> assert_every_body(PyObject* roles, PyObject* resources, PyObject* claim, PyObject* permissions) {
  BRV_TRY_ASSIGN(const Ref iterator, checked(PyObject_GetIter(permissions)));
  Ref item = Ref::steal(PyIter_Next(iterator.get()));
  if (!item) {
    if (PyErr_Occurred()) return fetch_error();
    return none();
  }
  BRV_TRY_ASSIGN(HostClaim entries, HostClaim::collect(roles, claim));
  EngineCaches& caches = engine_caches();
  HostRoles role_lookup(roles);
  HostResources resource_lookup(resources);
  for (; item; item = Ref::steal(PyIter_Next(iterator.get()))) {
    BRV_TRY(assert_granted(caches, role_lookup, resource_lookup, entries, item.get()));
  }
  if (PyErr_Occurred()) return fetch_error();
  return none();
}

constexpr std::array<const char*, 2> kBuildRoleParams = {"roles", "role_signature"};
constexpr std::array<const char*, 2> kBuildPermissionParams = {"resources", "permission"};
constexpr std::array<const char*, 2> kAuthRolesParams = {"roles", "token_roles_claim"};
constexpr std::array<const char*, 4> kAssertEveryParams = {"roles", "resources", "token_roles_claim",
                                                           "permissions"};

PyObject* build_role(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_with_args("build_role", kBuildRoleParams, args, nargs, kwnames,
                        [](const auto& bound) { return build_role_body(bound[0], bound[1]); });
}

PyObject* build_permission(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_with_args("build_permission", kBuildPermissionParams, args, nargs, kwnames,
                        [](const auto& bound) { return build_permission_body(bound[0], bound[1]); });
}

PyObject* auth_roles(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_with_args("auth_roles", kAuthRolesParams, args, nargs, kwnames,
                        [](const auto& bound) { return auth_roles_body(bound[0], bound[1]); });
}

PyObject* assert_every(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_with_args("assert_every", kAssertEveryParams, args, nargs, kwnames, [](const auto& bound) {
    return assert_every_body(bound[0], bound[1], bound[2], bound[3]);
  });
}

}  // namespace

PyMethodDef build_role_def = fastcall_def(
    "build_role", build_role,
    BRV_DOC("build_role(roles, role_signature)", "`BrevinkIdToken.build_role(role_signature)`."));

PyMethodDef build_permission_def = fastcall_def(
    "build_permission", build_permission,
    BRV_DOC("build_permission(resources, permission)", "`BrevinkIdToken.build_permission(permission_str)`."));

PyMethodDef auth_roles_def =
    fastcall_def("auth_roles", auth_roles,
                 BRV_DOC("auth_roles(roles, token_roles_claim)",
                         "`BrevinkIdToken.auth_roles`: the token's known roles, built, in order."));

PyMethodDef assert_every_def = fastcall_def(
    "assert_every", assert_every,
    BRV_DOC("assert_every(roles, resources, token_roles_claim, permissions)",
            "`BrevinkIdToken._assert_every(permissions)`: every permission, in order, must be granted\n"
            "by a token role; raises `InsufficientRightsException` otherwise (or the error building a\n"
            "permission or role raised). A permission string that cannot be encoded as UTF-8 is a denial.\n"
            "\n"
            "The token's roles are only read once there is a permission to check (the legacy loop\n"
            "evaluated `self.roles` for each permission, before building it), so `_assert_every([])`\n"
            "never touches them."));

}  // namespace brevink::py
