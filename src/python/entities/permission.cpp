#include "python/entities/permission.h"

#include <string>
#include <vector>

#include "engine/check/permission_compare.h"
#include "python/capi/static_str.h"
#include "python/convert/python_host.h"
#include "python/capi/text.h"
#include "python/entities/entity_hash.h"
#include "python/entities/pydantic_version.h"
#include "python/entities/resource.h"

namespace brevink::py {
namespace {

StaticStr kActions("actions");
StaticStr kResource("resource");
StaticStr kResourceName("resource_name");
StaticStr kIssubset("issubset");

struct PermissionEntity {
  using Value = Permission;
  static constexpr const char* kValidator = "validate_permission";
  static constexpr const char* kWhat = "permission";
  static PyTypeObject* type() { return permission_native.type(); }
  static Result<bool> equal(const Value& a, const Value& b) { return permissions_equal(a, b); }
  static Conversion<Value> from_kwargs(PyObject* kwargs) { return permission_from_kwargs(kwargs); }
  static Result<FieldItems> field_items(const Value& value) { return permission_field_items(value); }
  static Result<Ref> dump_dict(const Value& value) { return permission_dump_dict(value); }
  static Result<Ref> reduce_kwargs(const Value& value) {
    BRV_TRY_ASSIGN(FieldItems items, permission_field_items(value));
    return field_dict(items);
  }
};

// The permission string: actions, ":", the resource name, "/" and the values.
std::string permission_text(const Permission& p) {
  std::string text = format_action_set(p.actions);
  text += ':';
  text += *p.resource_name;
  text += '/';
  const auto& values = *p.resource.values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) text += ',';
    text += *values[i];
  }
  return text;
}

PyObject* permission_repr(PyObject* self) {
  return guarded([&] { return new_str(permission_text(permission_native.payload(self))); });
}

Py_hash_t permission_hash_slot(PyObject* self) {
  return guarded_hash([&] { return permission_hash(permission_native.payload(self)); });
}

int permission_contains_slot(PyObject* self, PyObject* x) {
  return guarded_truth([&]() -> Result<bool> {
    const Permission& p = permission_native.payload(self);
    if (!permission_native.is_instance(x)) return permission_contains_host(p, x);
    PythonRegex regex;
    return permission_grants(p, permission_native.payload(x), regex);
  });
}

PyObject* get_actions(PyObject* self, void*) {
  return guarded([&] { return actions_to_host_set(permission_native.payload(self).actions); });
}

PyObject* get_resource(PyObject* self, void*) {
  return guarded([&] { return resource_to_host(permission_native.payload(self).resource); });
}

PyObject* get_resource_name(PyObject* self, void*) {
  return guarded([&] { return new_str(*permission_native.payload(self).resource_name); });
}

// The three field values, each present: actions any container of actions,
// resource an instance of Resource, resource_name a str.
Conversion<Permission> permission_from_fields(PyObject* actions, PyObject* resource,
                                              PyObject* resource_name) {
  BRV_TRY_ASSIGN(std::optional<ActionSet> set, extract_actions(actions));
  if (!set || !resource_native.is_instance(resource) || !PyUnicode_Check(resource_name))
    return std::optional<Permission>();
  BRV_TRY_ASSIGN(std::string_view name, utf8_view(resource_name));
  return std::optional<Permission>(
      Permission{resource_native.payload(resource), make_shared_text(name), *set});
}

// The value of keyword `key` among the call's keywords (borrowed), or null.
PyObject* keyword_value(PyObject* key, PyObject* const* values, PyObject* kwnames) {
  const Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (PyTuple_GET_ITEM(kwnames, i) == key) return values[i];
  }
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (PyUnicode_Compare(PyTuple_GET_ITEM(kwnames, i), key) == 0) return values[i];
  }
  return nullptr;
}

Result<Ref> keywords_dict(PyObject* const* values, PyObject* kwnames) {
  BRV_TRY_ASSIGN(Ref dict, checked(PyDict_New()));
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(kwnames); ++i) {
    BRV_TRY(checked_status(PyDict_SetItem(dict.get(), PyTuple_GET_ITEM(kwnames, i), values[i])));
  }
  return dict;
}

// The constructor path straight from the call's keywords: the fast conversion
// reads them in place, and a dict is made only for the validator. Positional
// arguments take the constructor slot's own path.
Result<Ref> vectorcall_body(PyTypeObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if (nargs > 0) {
    BRV_TRY_ASSIGN(Ref tuple, checked(PyTuple_New(nargs)));
    for (Py_ssize_t i = 0; i < nargs; ++i) PyTuple_SET_ITEM(tuple.get(), i, Py_NewRef(args[i]));
    BRV_TRY(reject_positional_args(tuple.get()));
  }
  std::optional<Permission> value;
  if (kwnames) {
    BRV_TRY_ASSIGN(PyObject * actions_key, kActions.get());
    BRV_TRY_ASSIGN(PyObject * resource_key, kResource.get());
    BRV_TRY_ASSIGN(PyObject * name_key, kResourceName.get());
    PyObject* actions = keyword_value(actions_key, args, kwnames);
    PyObject* resource = keyword_value(resource_key, args, kwnames);
    PyObject* resource_name = keyword_value(name_key, args, kwnames);
    if (actions && resource && resource_name) {
      BRV_TRY_ASSIGN(value, permission_from_fields(actions, resource, resource_name));
    }
  }
  if (!value) {
    Ref kwargs;
    if (kwnames) {
      BRV_TRY_ASSIGN(kwargs, keywords_dict(args, kwnames));
    }
    BRV_TRY_ASSIGN(Ref validated, call_compat_validator(PermissionEntity::kValidator, kwargs.get()));
    BRV_TRY_ASSIGN(value, permission_from_kwargs(validated.get()));
    if (!value) return validated_conversion_error(PermissionEntity::kWhat);
  }
  return wrap(cls, std::move(*value));
}

// The constructor slot (Permission.__new__, and a call with a dict of
// keywords): the fast call's own path over the same arguments laid out as a
// fast call's, so both read the keywords alike.
PyObject* permission_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(PyObject * keywords, constructor_keywords(args, kwargs));
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    std::vector<Ref> held;
    for (Py_ssize_t i = 0; i < nargs; ++i) held.push_back(Ref::borrow(PyTuple_GET_ITEM(args, i)));
    Ref kwnames;
    if (keywords && PyDict_GET_SIZE(keywords) > 0) {
      BRV_TRY_ASSIGN(kwnames, checked(PyTuple_New(PyDict_GET_SIZE(keywords))));
      Py_ssize_t pos = 0, k = 0;
      PyObject *key = nullptr, *value = nullptr;
      while (PyDict_Next(keywords, &pos, &key, &value)) {
        PyTuple_SET_ITEM(kwnames.get(), k++, Py_NewRef(key));
        held.push_back(Ref::borrow(value));
      }
    }
    std::vector<PyObject*> stack;
    stack.reserve(held.size());
    for (const Ref& object : held) stack.push_back(object.get());
    return vectorcall_body(cls, stack.data(), nargs, kwnames.get());
  });
}

PyObject* permission_vectorcall(PyObject* cls, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
  return guarded([&] {
    return vectorcall_body(reinterpret_cast<PyTypeObject*>(cls), args, PyVectorcall_NARGS(nargsf), kwnames);
  });
}

std::vector<PyMethodDef> kMethods = entity_methods<PermissionEntity>({});

std::vector<PyGetSetDef> kGetters = entity_getters<PermissionEntity>({
    {"actions", get_actions, nullptr, "A new set of `Action` members.", nullptr},
    {"resource", get_resource, nullptr, nullptr, nullptr},
    {"resource_name", get_resource_name, nullptr, nullptr, nullptr},
});

}  // namespace

NativeClassOf<Permission> permission_native({
    "Permission",
    "brevink_auth.entities.permission.Permission",
    true,
    entity_slots<PermissionEntity>(
        kMethods, kGetters,
        {
            slot(Py_tp_new, permission_new),
            slot(Py_sq_contains, permission_contains_slot),
            slot(Py_tp_repr, permission_repr),
            slot(Py_tp_hash, permission_hash_slot),
            slot(Py_tp_doc, BRV_DOC("Permission(*args, **kwargs)",
                                    "`Permission(actions=..., resource=..., resource_name=...)`.")),
        }),
    0,
    permission_vectorcall,
});

Conversion<Permission> permission_from_kwargs(PyObject* kwargs) {
  if (!kwargs) return std::optional<Permission>();
  BRV_TRY_ASSIGN(Ref actions, own_item(kwargs, kActions));
  BRV_TRY_ASSIGN(Ref resource, own_item(kwargs, kResource));
  BRV_TRY_ASSIGN(Ref resource_name, own_item(kwargs, kResourceName));
  if (!actions || !resource || !resource_name) return std::optional<Permission>();
  return permission_from_fields(actions.get(), resource.get(), resource_name.get());
}

Result<FieldItems> permission_field_items(const Permission& permission) {
  BRV_TRY_ASSIGN(Ref actions, actions_to_host_set(permission.actions));
  BRV_TRY_ASSIGN(Ref resource, resource_to_host(permission.resource));
  BRV_TRY_ASSIGN(Ref resource_name, new_str(*permission.resource_name));
  FieldItems items;
  items.push_back({"actions", std::move(actions)});
  items.push_back({"resource", std::move(resource)});
  items.push_back({"resource_name", std::move(resource_name)});
  return items;
}

Result<bool> permission_contains_host(const Permission& permission, PyObject* x) {
  BRV_TRY_ASSIGN(Ref granted, actions_to_host_set(permission.actions));
  BRV_TRY_ASSIGN(Ref x_actions, checked(PyObject_GetAttrString(x, "actions")));
  BRV_TRY_ASSIGN(PyObject * issubset, kIssubset.get());
  PyObject* call[] = {x_actions.get(), granted.get()};
  BRV_TRY_ASSIGN(Ref subset, checked(PyObject_VectorcallMethod(issubset, call,
                                                               2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr)));
  BRV_TRY_ASSIGN(const bool is_subset, truth_of(subset.get()));
  if (!is_subset) return false;
  BRV_TRY_ASSIGN(Ref x_name, checked(PyObject_GetAttrString(x, "resource_name")));
  BRV_TRY_ASSIGN(Ref name, new_str(*permission.resource_name));
  BRV_TRY_ASSIGN(Ref differs, checked(PyObject_RichCompare(x_name.get(), name.get(), Py_NE)));
  BRV_TRY_ASSIGN(const bool other_name, truth_of(differs.get()));
  if (other_name) return false;
  BRV_TRY_ASSIGN(Ref granting, resource_to_host(permission.resource));
  BRV_TRY_ASSIGN(Ref x_resource, checked(PyObject_GetAttrString(x, "resource")));
  const int contained = PySequence_Contains(granting.get(), x_resource.get());
  if (contained < 0) return fetch_error();
  return contained == 1;
}

Result<Ref> permission_dump_dict(const Permission& permission) {
  BRV_TRY_ASSIGN(Ref dict, checked(PyDict_New()));
  BRV_TRY_ASSIGN(Ref actions, actions_to_host_set(permission.actions));
  BRV_TRY(set_item(dict.get(), kActions, actions.get()));
  BRV_TRY_ASSIGN(const bool v2, pydantic_v2());
  BRV_TRY_ASSIGN(Ref resource, v2 ? checked(PyDict_New()) : resource_field_dict(permission.resource));
  BRV_TRY(set_item(dict.get(), kResource, resource.get()));
  BRV_TRY_ASSIGN(Ref resource_name, new_str(*permission.resource_name));
  BRV_TRY(set_item(dict.get(), kResourceName, resource_name.get()));
  return dict;
}

}  // namespace brevink::py
