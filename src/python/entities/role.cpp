// Role: its keyword conversion, the role signature as its repr(), containment
// through the role's index, and the tree operations (equality, the merge of
// every permission, the nested dump), none of which recurses.
#include "python/entities/role.h"

#include "engine/check/match.h"
#include "engine/build/role_build.h"
#include "engine/check/tree_walks.h"
#include "python/capi/static_str.h"
#include "python/convert/python_host.h"
#include "python/capi/text.h"
#include "python/capi/mapped_list.h"
#include "python/entities/permission.h"
#include "python/entities/tree_dump.h"

namespace brevink::py {
namespace {

StaticStr kName("name");
StaticStr kArgs("args");
StaticStr kArgList("arg_list");
StaticStr kPermissions("permissions");
StaticStr kSubRoles("sub_roles");

Conversion<Permission> permission_item(PyObject* item) { return instance_item(permission_native, item); }

Conversion<RoleRef> role_item(PyObject* item) { return instance_item(role_native, item); }

Conversion<RoleRef> role_from_kwargs(PyObject* kwargs) {
  using Out = std::optional<RoleRef>;
  if (!kwargs) return Out();
  BRV_TRY_ASSIGN(Ref name_obj, own_item(kwargs, kName));
  BRV_TRY_ASSIGN(Ref args_obj, own_item(kwargs, kArgs));
  BRV_TRY_ASSIGN(Ref arg_list_obj, own_item(kwargs, kArgList));
  BRV_TRY_ASSIGN(Ref permissions_obj, own_item(kwargs, kPermissions));
  BRV_TRY_ASSIGN(Ref sub_roles_obj, own_item(kwargs, kSubRoles));
  if (!name_obj || !args_obj || !arg_list_obj || !permissions_obj || !sub_roles_obj) return Out();
  BRV_TRY_ASSIGN(std::optional<std::string> name, extract_str(name_obj.get()));
  BRV_TRY_ASSIGN(std::optional<ArgMap> args, extract_str_map(args_obj.get()));
  BRV_TRY_ASSIGN(std::optional<std::vector<std::string>> arg_list, extract_str_list(arg_list_obj.get()));
  if (!name || !args || !arg_list) return Out();
  if (!is_list_or_tuple(permissions_obj.get()) || !is_list_or_tuple(sub_roles_obj.get())) return Out();
  BRV_TRY_ASSIGN(std::optional<std::vector<Permission>> permissions,
                 convert_items<Permission>(permissions_obj.get(), permission_item));
  if (!permissions) return Out();
  BRV_TRY_ASSIGN(std::optional<std::vector<RoleRef>> sub_roles,
                 convert_items<RoleRef>(sub_roles_obj.get(), role_item));
  if (!sub_roles) return Out();
  return Out(make_role(make_shared_text(*name), std::move(*args), make_shared_names(std::move(*arg_list)),
                       std::move(*permissions), std::move(*sub_roles)));
}

Result<Ref> role_permissions_list(const Role& role) {
  return mapped_list(role.permissions, [](const Permission& p) { return permission_native.to_host(p); });
}

Result<Ref> role_sub_roles_list(const Role& role) {
  return mapped_list(role.sub_roles, [](const RoleRef& sub) { return role_native.to_host(sub); });
}

Result<Ref> empty_list(const Role&) { return checked(PyList_New(0)); }

Result<Ref> dumped_permissions(const Role& role) {
  return mapped_list(role.permissions, permission_dump_dict);
}

// The five fields, the permissions and sub-roles as the two makers render them.
template <class MakePermissions, class MakeSubRoles>
Result<FieldItems> role_items(const Role& role, MakePermissions make_permissions,
                              MakeSubRoles make_sub_roles) {
  BRV_TRY_ASSIGN(Ref name, new_str(*role.name));
  BRV_TRY_ASSIGN(Ref args, pairs_to_dict(role.args));
  BRV_TRY_ASSIGN(Ref arg_list, new_str_list(*role.arg_list));
  BRV_TRY_ASSIGN(Ref permissions, make_permissions(role));
  BRV_TRY_ASSIGN(Ref sub_roles, make_sub_roles(role));
  FieldItems items;
  items.push_back({"name", std::move(name)});
  items.push_back({"args", std::move(args)});
  items.push_back({"arg_list", std::move(arg_list)});
  items.push_back({"permissions", std::move(permissions)});
  items.push_back({"sub_roles", std::move(sub_roles)});
  return items;
}

Result<FieldItems> role_field_items(const Role& role) {
  return role_items(role, role_permissions_list, role_sub_roles_list);
}

Result<LevelDump> role_dump_dict(const Role& role) {
  BRV_TRY_ASSIGN(FieldItems items, role_items(role, dumped_permissions, empty_list));
  return level_dump(std::move(items));
}

struct RoleEntity {
  using Value = RoleRef;
  static constexpr const char* kValidator = "validate_role";
  static constexpr const char* kWhat = "role";

  static PyTypeObject* type() { return role_native.type(); }
  static Conversion<Value> from_kwargs(PyObject* kwargs) { return role_from_kwargs(kwargs); }
  static Result<FieldItems> field_items(const Value& role) { return role_field_items(*role); }

  static Result<Ref> dump_dict(const Value& role) {
    return nested_dump(*role, &Role::sub_roles, role_dump_dict);
  }
  static Result<Ref> reduce_kwargs(const Value& role) { return tree_reduce_kwargs(*role, role_field_items); }

  static Result<bool> equal(const Value& a, const Value& b) { return roles_equal(*a, *b); }
};

using E = RoleEntity;

// The name, "/" and the declared arguments' values joined by ",": the form in
// which token claims carry roles.
Result<Ref> role_signature(const Role& role) {
  std::string text = *role.name + "/";
  bool first = true;
  for (const std::string& declared : *role.arg_list) {
    const auto found = role.args.find(declared);
    if (found == role.args.end()) return EngineError::key(declared);
    if (!first) text += ',';
    text += *found->second;
    first = false;
  }
  return new_str(text);
}

PyObject* role_repr(PyObject* self) {
  return guarded([&]() -> Result<Ref> { return role_signature(*value_of<E>(self)); });
}

Result<bool> role_contains(const Role& role, PyObject* x) {
  if (permission_native.is_instance(x)) {
    PythonRegex regex;
    return role_grants(role, permission_native.payload(x), regex);
  }
  for (const Permission& permission : role.permissions) {
    BRV_TRY_ASSIGN(const bool contained, permission_contains_host(permission, x));
    if (contained) return true;
  }
  return false;
}

int role_contains_slot(PyObject* self, PyObject* x) {
  return guarded_truth([&] { return role_contains(*value_of<E>(self), x); });
}

PyObject* get_all_permissions(PyObject* self, PyObject*) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(std::vector<Permission> merged, all_permissions(*value_of<E>(self)));
    BRV_TRY_ASSIGN(Ref set, checked(PySet_New(nullptr)));
    for (Permission& permission : merged) {
      BRV_TRY_ASSIGN(Ref instance, permission_native.to_host(std::move(permission)));
      BRV_TRY(checked_status(PySet_Add(set.get(), instance.get())));
    }
    return set;
  });
}

PyObject* get_name(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> { return new_str(*value_of<E>(self)->name); });
}

PyObject* get_args(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> { return pairs_to_dict(value_of<E>(self)->args); });
}

PyObject* get_arg_list(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> { return new_str_list(*value_of<E>(self)->arg_list); });
}

PyObject* get_permissions(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> { return role_permissions_list(*value_of<E>(self)); });
}

PyObject* get_sub_roles(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> { return role_sub_roles_list(*value_of<E>(self)); });
}

std::vector<PyMethodDef> kMethods = entity_methods<E>(
    {},
    {
        noargs_def("get_all_permissions", get_all_permissions,
                   BRV_DOC("get_all_permissions($self)",
                           "Every permission of the role and its sub-roles, merged per resource, as a set.")),
    });

std::vector<PyGetSetDef> kGetters = entity_getters<E>({
    {"name", get_name, nullptr, nullptr, nullptr},
    {"args", get_args, nullptr, "A new dict of the arguments the role was built with.", nullptr},
    {"arg_list", get_arg_list, nullptr, "A new list of the definition's argument names.", nullptr},
    {"permissions", get_permissions, nullptr, "A new list of the flattened permissions.", nullptr},
    {"sub_roles", get_sub_roles, nullptr, "A new list of the built sub-roles.", nullptr},
});

}  // namespace

NativeClassOf<RoleRef> role_native({
    "Role",
    "brevink_auth.entities.role.Role",
    true,
    entity_slots<E>(kMethods, kGetters,
                    {
                        slot(Py_sq_contains, role_contains_slot),
                        slot(Py_tp_repr, role_repr),
                        slot(Py_tp_doc, BRV_DOC("Role(*args, **kwargs)",
                                                "A built role (`Role(name=..., args=..., arg_list=..., "
                                                "permissions=..., sub_roles=...)`).")),
                    }),
});

}  // namespace brevink::py
