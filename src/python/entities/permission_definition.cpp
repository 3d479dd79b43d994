// PermissionDefinition: a one-field class around a resource definition, and
// build(), which makes a permission on that resource natively whenever the
// keywords allow and through the package's validators otherwise.
#include "python/entities/permission_definition.h"

#include "python/capi/static_str.h"
#include "python/entities/entity_compare.h"
#include "python/entities/resource_definition.h"

namespace brevink::py {
namespace {

StaticStr kResourceDefinition("resource_definition");
StaticStr kClassName("PermissionDefinition");

struct PermissionDefinitionEntity {
  using Value = PermissionDefinitionRef;
  static constexpr const char* kValidator = "validate_permission_definition";
  static constexpr const char* kWhat = "permission definition";

  static PyTypeObject* type() { return permission_definition_class(); }

  static Conversion<Value> from_kwargs(PyObject* kwargs) {
    if (!kwargs) return std::optional<Value>();
    BRV_TRY_ASSIGN(PyObject * given, own_item(kwargs, kResourceDefinition));
    if (!given || !is_resource_definition(given)) return std::optional<Value>();
    return std::optional<Value>(
        std::make_shared<const PermissionDefinition>(PermissionDefinition{resource_definition_record(given)}));
  }

  static Result<FieldItems> field_items(const Value& record) {
    BRV_TRY_ASSIGN(Ref definition, resource_definition_to_host(record->resource_definition));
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

PyObject* get_resource_definition(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> { return resource_definition_to_host(value_of<E>(self)->resource_definition); });
}

PyObject* permission_definition_repr(PyObject* self) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(FieldItems items, E::field_items(value_of<E>(self)));
    BRV_TRY_ASSIGN(PyObject * name, kClassName.get());
    return entity_repr(name, items);
  });
}

PyMethodDef kMethods[] = {
    entity_core_schema_def(),
    get_validators_def(),
    dict_def<E>(),
    model_dump_def<E>(),
    reduce_def<E>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kGetters[] = {
    {"resource_definition", get_resource_definition, nullptr, nullptr, nullptr},
    fields_getter_def<E>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(entity_new<E>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<PermissionDefinitionRef>)},
    {Py_tp_members, weakref_member<PermissionDefinitionRef>},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {Py_tp_repr, reinterpret_cast<void*>(permission_definition_repr)},
    {Py_tp_str, reinterpret_cast<void*>(entity_str<E>)},
    {Py_tp_iter, reinterpret_cast<void*>(entity_iter<E>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(entity_richcompare<E>)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_tp_doc, const_cast<char*>("PermissionDefinition(*args, **kwargs)\n--\n\n"
                                  "`PermissionDefinition(resource_definition=...)`.")},
    {0, nullptr},
};

PyType_Spec kSpec = {
    "brevink_auth.entities.permission.PermissionDefinition",
    native_basicsize<PermissionDefinitionRef>,
    0,
    Py_TPFLAGS_DEFAULT,
    kSlots,
};

}  // namespace

NativeClass permission_definition_class_decl{"PermissionDefinition", &kSpec, true};

PyTypeObject* permission_definition_class() { return permission_definition_class_decl.type; }

bool is_permission_definition(PyObject* object) { return PyObject_TypeCheck(object, permission_definition_class()); }

const PermissionDefinitionRef& permission_definition_record(PyObject* object) {
  return payload_of<PermissionDefinitionRef>(object);
}

Result<Ref> permission_definition_to_host(PermissionDefinitionRef record) {
  return wrap(permission_definition_class(), std::move(record));
}

Result<Ref> permission_definition_dump_dict(const PermissionDefinition& record) {
  BRV_TRY_ASSIGN(Ref inner, resource_definition_dump_dict(*record.resource_definition));
  BRV_TRY_ASSIGN(Ref dict, checked(PyDict_New()));
  BRV_TRY(set_item(dict.get(), kResourceDefinition, inner.get()));
  return dict;
}

}  // namespace brevink::py
