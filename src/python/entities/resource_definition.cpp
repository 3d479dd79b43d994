// ResourceDefinition: the fast conversion of its keywords, the flag that says
// whether `additional_actions` was given, and its three own operations.
#include "python/entities/resource_definition.h"

#include <array>
#include <string>

#include "python/capi/args.h"
#include "python/capi/handles.h"
#include "python/capi/static_str.h"
#include "python/capi/text.h"
#include "python/entities/resource.h"

namespace brevink::py {
namespace {

StaticStr kResourceName("resource_name");
StaticStr kArgs("args");
StaticStr kAdditionalActions("additional_actions");
StaticStr kClassName("ResourceDefinition");

using MutableRecord = std::shared_ptr<ResourceDefinition>;

Conversion<std::vector<FieldRule>> wildcard_pairs(PyObject* args) {
  using Pairs = std::vector<FieldRule>;
  if (!PyDict_Check(args)) return std::optional<Pairs>();
  BRV_TRY(wildcard_members());
  Pairs pairs;
  Py_ssize_t pos = 0;
  PyObject* key;
  PyObject* value;
  while (PyDict_Next(args, &pos, &key, &value)) {
    // Conversions below may run host code; the entry stays alive meanwhile.
    Ref held_key = Ref::borrow(key);
    Ref held_value = Ref::borrow(value);
    BRV_TRY_ASSIGN(std::optional<std::string> name, extract_str(key));
    if (!name) return std::optional<Pairs>();
    BRV_TRY_ASSIGN(const int rule, wildcard_from_host(value));
    if (rule == kInvalidWildcard) return std::optional<Pairs>();
    pairs.push_back({std::move(*name), static_cast<Wildcard>(rule)});
  }
  return std::optional<Pairs>(std::move(pairs));
}

Conversion<std::vector<Action>> additional_actions_of(PyObject* kwargs) {
  BRV_TRY_ASSIGN(Ref given, own_item(kwargs, kAdditionalActions));
  if (!given) return std::optional<std::vector<Action>>(std::vector<Action>());
  return extract_additional_actions(given.get());
}

Result<FieldItems> resource_definition_field_items(const ResourceDefinition& record) {
  BRV_TRY_ASSIGN(Ref name, new_str(*record.resource_name));
  BRV_TRY_ASSIGN(Ref args, wildcard_args_dict(record.args));
  BRV_TRY_ASSIGN(Ref actions, action_members_list(record.additional_actions));
  FieldItems items;
  items.push_back({"resource_name", std::move(name)});
  items.push_back({"args", std::move(args)});
  items.push_back({"additional_actions", std::move(actions)});
  return items;
}

struct ResourceDefinitionEntity {
  using Value = ResourceDefinitionRef;
  static constexpr const char* kValidator = "validate_resource_definition";
  static constexpr const char* kWhat = "resource definition";

  static PyTypeObject* type() { return resource_definition_native.type(); }

  static Conversion<MutableRecord> from_kwargs(PyObject* kwargs) {
    if (!kwargs) return std::optional<MutableRecord>();
    BRV_TRY_ASSIGN(Ref name_obj, own_item(kwargs, kResourceName));
    BRV_TRY_ASSIGN(Ref args_obj, own_item(kwargs, kArgs));
    if (!name_obj || !args_obj) return std::optional<MutableRecord>();
    BRV_TRY_ASSIGN(std::optional<std::string> name, extract_str(name_obj.get()));
    if (!name) return std::optional<MutableRecord>();
    BRV_TRY_ASSIGN(std::optional<std::vector<FieldRule>> pairs, wildcard_pairs(args_obj.get()));
    if (!pairs) return std::optional<MutableRecord>();
    BRV_TRY_ASSIGN(std::optional<std::vector<Action>> actions, additional_actions_of(kwargs));
    if (!actions) return std::optional<MutableRecord>();
    return std::optional<MutableRecord>(
        new_resource_definition(*name, std::move(*pairs), std::move(*actions)));
  }

  static Result<FieldItems> field_items(const Value& record) {
    return resource_definition_field_items(*record);
  }

  static Result<Ref> dump_dict(const Value& record) { return resource_definition_dump_dict(*record); }

  static Result<Ref> reduce_kwargs(const Value& record) {
    BRV_TRY_ASSIGN(Ref kwargs, resource_definition_dump_dict(*record));
    if (!record->is_explicit) {
      BRV_TRY_ASSIGN(PyObject * key, kAdditionalActions.get());
      BRV_TRY(checked_status(PyDict_DelItem(kwargs.get(), key)));
    }
    return kwargs;
  }

  static Result<bool> equal(const Value& a, const Value& b) { return resource_definitions_equal(*a, *b); }
};

using E = ResourceDefinitionEntity;

// The shared constructor path, and then the flag, which only the caller's own
// keywords decide (never the validator's result).
PyObject* resource_definition_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(PyObject * keywords, constructor_keywords(args, kwargs));
    BRV_TRY(reject_positional_args(args));
    BRV_TRY_ASSIGN(MutableRecord record,
                   convert_or_validate<MutableRecord>(
                       keywords, [](PyObject* kw) { return E::from_kwargs(kw); },
                       [](PyObject* kw) { return call_compat_validator(E::kValidator, kw); }, E::kWhat));
    bool given = false;
    if (keywords) {
      BRV_TRY_ASSIGN(PyObject * key, kAdditionalActions.get());
      const int found = PyDict_Contains(keywords, key);
      if (found < 0) return fetch_error();
      given = found == 1;
    }
    record->is_explicit = given;
    return wrap(cls, ResourceDefinitionRef(std::move(record)));
  });
}

// The set of action names a mask allows: "r" and "w" always.
Result<Ref> allowed_action_names(ActionSet mask) {
  BRV_TRY_ASSIGN(Ref names, checked(PySet_New(nullptr)));
  for (int code = 0; code < kActionCount; ++code) {
    const Action action = static_cast<Action>(code);
    if (!(mask & action_bit(action)) && action != Action::R && action != Action::W) continue;
    BRV_TRY_ASSIGN(Ref name, new_str(kActionNames[code]));
    BRV_TRY(checked_status(PySet_Add(names.get(), name.get())));
  }
  return names;
}

ActionSet allowed_mask(const ResourceDefinition& record) {
  ActionSet mask = kBaseActions;
  for (const Action action : record.additional_actions) mask |= action_bit(action);
  return mask;
}

PyObject* get_model_fields_set(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(Ref fields, checked(PySet_New(nullptr)));
    StaticStr* keys[] = {&kResourceName, &kArgs, &kAdditionalActions};
    const std::size_t count = value_of<E>(self)->is_explicit ? 3 : 2;
    for (std::size_t i = 0; i < count; ++i) {
      BRV_TRY_ASSIGN(PyObject * key, keys[i]->get());
      BRV_TRY(checked_status(PySet_Add(fields.get(), key)));
    }
    return fields;
  });
}

PyObject* get_resource_name(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> { return new_str(*value_of<E>(self)->resource_name); });
}

PyObject* get_args(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> { return wildcard_args_dict(value_of<E>(self)->args); });
}

PyObject* get_additional_actions(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> { return action_members_list(value_of<E>(self)->additional_actions); });
}

PyObject* get_allowed_actions(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> { return allowed_action_names(allowed_mask(*value_of<E>(self))); });
}

// Host set and sort semantics: `actions` may hold members, strings or anything.
Result<Ref> assert_allowed(const ResourceDefinition& record, PyObject* actions) {
  BRV_TRY_ASSIGN(Ref given, checked(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PySet_Type), actions)));
  BRV_TRY_ASSIGN(Ref allowed, allowed_action_names(allowed_mask(record)));
  BRV_TRY_ASSIGN(Ref invalid, checked(PyNumber_Subtract(given.get(), allowed.get())));
  if (PyObject_Size(invalid.get()) == 0) return none();
  BRV_TRY_ASSIGN(Ref sorted_fn, import_attr("builtins", "sorted"));
  BRV_TRY_ASSIGN(Ref sorted, checked(PyObject_CallOneArg(sorted_fn.get(), invalid.get())));
  BRV_TRY_ASSIGN(Ref shown, checked(PyObject_Repr(sorted.get())));
  // Built as a host str: an item's repr may hold a lone surrogate, which has
  // no UTF-8 form, and the message must be the one the host would format.
  BRV_TRY_ASSIGN(Ref name, new_str(*record.resource_name));
  return format_error(PyExc_ValueError, "Actions %U not allowed for resource '%U'", shown.get(), name.get());
}

PyObject* get_resource(PyObject* self, PyObject*) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(PyObject * cls, resource_class(value_of<E>(self)->resource_type));
    return Ref::borrow(cls);
  });
}

constexpr std::array<const char*, 1> kActionsParam = {"actions"};

PyObject* assert_actions_allowed(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 1> bound{};
    BRV_TRY(bind_args({"assert_actions_allowed", kActionsParam, 1}, args, nargs, kwnames, bound));
    return assert_allowed(*value_of<E>(self), bound[0]);
  });
}

PyObject* resource_definition_repr(PyObject* self) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(FieldItems items, E::field_items(value_of<E>(self)));
    BRV_TRY_ASSIGN(PyObject * name, kClassName.get());
    return entity_repr(name, items);
  });
}

std::vector<PyMethodDef> kMethods = entity_methods<E>({
    fastcall_def("assert_actions_allowed", assert_actions_allowed,
                 "assert_actions_allowed($self, actions)\n--\n\n"
                 "Raises `ValueError(f\"Actions {sorted(invalid)} not allowed for resource '{name}'\")`.\n\n"
                 "Evaluated with Python's own set and sort semantics, since `actions` may hold anything\n"
                 "(`Action` members, strings, ...) and the message shows their `repr`."),
    noargs_def("get_resource", get_resource,
               BRV_DOC("get_resource($self)",
                       "The resource class (a subclass of `Resource` named after the resource).")),
});

std::vector<PyGetSetDef> kGetters = entity_getters<E>({
    {"model_fields_set", get_model_fields_set, nullptr,
     "pydantic's set of the fields given explicitly (`additional_actions` has a default).", nullptr},
    {"resource_name", get_resource_name, nullptr, nullptr, nullptr},
    {"args", get_args, nullptr, "A new dict of argument names to `Wildcard` members.", nullptr},
    {"additional_actions", get_additional_actions, nullptr, "A new list of `Action` members.", nullptr},
    {"allowed_actions", get_allowed_actions, nullptr,
     "`BASE_ACTIONS | {a.value for a in additional_actions}` (a set of strings).", nullptr},
});

}  // namespace

NativeClassOf<ResourceDefinitionRef> resource_definition_native({
    "ResourceDefinition",
    "brevink_auth.entities.resource.ResourceDefinition",
    true,
    entity_slots<E>(
        kMethods, kGetters,
        {
            slot(Py_tp_new, resource_definition_new),
            slot(Py_tp_repr, resource_definition_repr),
            slot(Py_tp_doc,
                 BRV_DOC("ResourceDefinition(*args, **kwargs)",
                         "`ResourceDefinition(resource_name=..., args=..., additional_actions=[])`.")),
        }),
});

Result<Ref> wildcard_args_dict(const std::vector<FieldRule>& args) {
  BRV_TRY_ASSIGN(PyObject * members, wildcard_members());
  BRV_TRY_ASSIGN(Ref dict, checked(PyDict_New()));
  for (const FieldRule& pair : args) {
    BRV_TRY_ASSIGN(Ref name, new_str(pair.name));
    PyObject* member = PyList_GET_ITEM(members, static_cast<Py_ssize_t>(pair.rule));
    BRV_TRY(checked_status(PyDict_SetItem(dict.get(), name.get(), member)));
  }
  return dict;
}

Result<Ref> action_members_list(const std::vector<Action>& codes) {
  BRV_TRY_ASSIGN(PyObject * members, action_members());
  return mapped_list(codes, [members](Action code) -> Result<Ref> {
    return Ref::borrow(PyList_GET_ITEM(members, static_cast<Py_ssize_t>(code)));
  });
}

Result<Ref> resource_definition_dump_dict(const ResourceDefinition& record) {
  BRV_TRY_ASSIGN(FieldItems items, resource_definition_field_items(record));
  return field_dict(items);
}

}  // namespace brevink::py
