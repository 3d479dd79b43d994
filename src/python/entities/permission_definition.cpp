// PermissionDefinition: a one-field class around a resource definition, and
// build(), which makes a permission on that resource natively whenever the
// keywords allow and through the package's validators otherwise.
#include "python/entities/permission_definition.h"

#include "python/capi/static_str.h"
#include "python/capi/text.h"
#include "python/entities/permission.h"
#include "python/entities/resource.h"
#include "python/entities/resource_definition.h"

namespace brevink::py {
namespace {

StaticStr kResourceDefinition("resource_definition");
StaticStr kClassName("PermissionDefinition");
StaticStr kActions("actions");
StaticStr kResource("resource");
StaticStr kResourceName("resource_name");
StaticStr kWildcardText("*");

struct PermissionDefinitionEntity {
  using Value = PermissionDefinitionRef;
  static constexpr const char* kValidator = "validate_permission_definition";
  static constexpr const char* kWhat = "permission definition";

  static PyTypeObject* type() { return permission_definition_native.type(); }

  static Conversion<Value> from_kwargs(PyObject* kwargs) {
    if (!kwargs) return std::optional<Value>();
    BRV_TRY_ASSIGN(Ref given, own_item(kwargs, kResourceDefinition));
    if (!given || !resource_definition_native.is_instance(given.get())) return std::optional<Value>();
    return std::optional<Value>(std::make_shared<const PermissionDefinition>(
        PermissionDefinition{resource_definition_native.payload(given.get())}));
  }

  static Result<FieldItems> field_items(const Value& record) {
    BRV_TRY_ASSIGN(Ref definition, resource_definition_native.to_host(record->resource_definition));
    FieldItems items;
    items.push_back({"resource_definition", std::move(definition)});
    return items;
  }

  static Result<Ref> dump_dict(const Value& record) { return permission_definition_dump_dict(*record); }

  static Result<Ref> reduce_kwargs(const Value& record) {
    BRV_TRY_ASSIGN(FieldItems items, field_items(record));
    return field_dict(items);
  }

  static Result<bool> equal(const Value& a, const Value& b) {
    return resource_definitions_equal(*a->resource_definition, *b->resource_definition);
  }
};

using E = PermissionDefinitionEntity;

// The package's validator decides, with "*" for every argument not given.
Result<Resource> validated_resource(const ResourceDefinition& definition, PyObject* values) {
  BRV_TRY_ASSIGN(Ref filled, checked(PyDict_Copy(values)));
  BRV_TRY_ASSIGN(PyObject * star, kWildcardText.get());
  for (const FieldRule& field : definition.args) {
    BRV_TRY_ASSIGN(Ref key, new_str(field.name));
    const int found = PyDict_Contains(filled.get(), key.get());
    if (found < 0) return fetch_error();
    if (!found) BRV_TRY(checked_status(PyDict_SetItem(filled.get(), key.get(), star)));
  }
  const ResourceTypeRef& type = definition.resource_type;
  BRV_TRY_ASSIGN(Ref name, new_str(*definition.resource_name));
  BRV_TRY_ASSIGN(Ref pairs, field_rule_pairs(*type));
  BRV_TRY_ASSIGN(Ref validated,
                 call_compat_validator("validate_resource", filled.get(), {name.get(), pairs.get()}));
  BRV_TRY_ASSIGN(std::optional<Resource> resource, resource_from_kwargs(type, validated.get()));
  if (resource) return std::move(*resource);
  return validated_conversion_error("resource");
}

// The actions as given when they are a plain container of actions, else as
// the package's permission validator returns them.
Result<ActionSet> build_actions(PyObject* actions, const Resource& resource,
                                const ResourceDefinition& definition) {
  BRV_TRY_ASSIGN(std::optional<ActionSet> set, extract_actions(actions));
  if (set) return *set;
  BRV_TRY_ASSIGN(Ref values, checked(PyDict_New()));
  BRV_TRY(set_item(values.get(), kActions, actions));
  BRV_TRY_ASSIGN(Ref resource_obj, resource_to_host(resource));
  BRV_TRY(set_item(values.get(), kResource, resource_obj.get()));
  BRV_TRY_ASSIGN(Ref name, new_str(*definition.resource_name));
  BRV_TRY(set_item(values.get(), kResourceName, name.get()));
  BRV_TRY_ASSIGN(Ref validated, call_compat_validator("validate_permission", values.get()));
  BRV_TRY_ASSIGN(Ref validated_actions, own_item(validated.get(), kActions));
  if (validated_actions) {
    BRV_TRY_ASSIGN(set, extract_actions(validated_actions.get()));
    if (set) return *set;
  }
  return validated_conversion_error("actions");
}

Result<Ref> build_permission_on(const ResourceDefinition& definition, PyObject* keywords) {
  BRV_TRY_ASSIGN(Ref actions, own_item(keywords, kActions));
  BRV_TRY_ASSIGN(Ref values, checked(PyDict_Copy(keywords)));
  BRV_TRY_ASSIGN(PyObject * actions_key, kActions.get());
  BRV_TRY(checked_status(PyDict_DelItem(values.get(), actions_key)));
  // The resource natively, with "*" for every argument not given, when every
  // given value is a str its rule accepts; anything else is for the validator.
  BRV_TRY_ASSIGN(std::optional<Resource> native,
                 resource_from_values(definition.resource_type, values.get(), wildcard_value()));
  std::optional<Resource> resource = std::move(native);
  if (!resource) {
    BRV_TRY_ASSIGN(resource, validated_resource(definition, values.get()));
  }
  BRV_TRY_ASSIGN(const ActionSet set, build_actions(actions.get(), *resource, definition));
  return permission_native.to_host(Permission{std::move(*resource), definition.resource_name, set});
}

PyObject* build(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(PyObject * keywords, check_call_args(args, kwargs));
    BRV_TRY(check_build_arguments("PermissionDefinition.build", args, keywords, "actions"));
    return build_permission_on(*value_of<E>(self)->resource_definition, keywords);
  });
}

PyObject* get_resource_definition(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> {
    return resource_definition_native.to_host(value_of<E>(self)->resource_definition);
  });
}

PyObject* permission_definition_repr(PyObject* self) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(FieldItems items, E::field_items(value_of<E>(self)));
    BRV_TRY_ASSIGN(PyObject * name, kClassName.get());
    return entity_repr(name, items);
  });
}

std::vector<PyMethodDef> kMethods = entity_methods<E>({
    {"build", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(build)),
     METH_VARARGS | METH_KEYWORDS,
     "build($self, *args, **kwargs)\n--\n\n"
     "`build(*, actions, **kwargs)`: a permission on the definition's resource, with `\"*\"` for\n"
     "every argument not given. Unknown keyword arguments are ignored. The resource is\n"
     "validated before the actions."},
});

std::vector<PyGetSetDef> kGetters = entity_getters<E>({
    {"resource_definition", get_resource_definition, nullptr, nullptr, nullptr},
});

}  // namespace

NativeClassOf<PermissionDefinitionRef> permission_definition_native({
    "PermissionDefinition",
    "brevink_auth.entities.permission.PermissionDefinition",
    true,
    entity_slots<E>(kMethods, kGetters,
                    {
                        slot(Py_tp_repr, permission_definition_repr),
                        slot(Py_tp_doc, BRV_DOC("PermissionDefinition(*args, **kwargs)",
                                                "`PermissionDefinition(resource_definition=...)`.")),
                    }),
});

Result<Ref> permission_definition_dump_dict(const PermissionDefinition& record) {
  BRV_TRY_ASSIGN(Ref inner, resource_definition_dump_dict(*record.resource_definition));
  BRV_TRY_ASSIGN(Ref dict, checked(PyDict_New()));
  BRV_TRY(set_item(dict.get(), kResourceDefinition, inner.get()));
  return dict;
}

}  // namespace brevink::py
