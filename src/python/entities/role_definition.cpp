// RoleDefinition: the conversion of its keywords and permission entries,
// build() through the role cache, and the tree operations (equality, dumps,
// the depth guards), none of which recurses.
#include "python/entities/role_definition.h"

#include "engine/build/role_build.h"
#include "engine/build/role_cache.h"
#include "engine/check/tree_walks.h"
#include "python/capi/handles.h"
#include "python/capi/static_str.h"
#include "python/capi/text.h"
#include "python/capi/mapped_list.h"
#include "python/entities/permission_definition.h"
#include "python/entities/role.h"
#include "python/entities/tree_dump.h"

namespace brevink::py {
namespace {

// repr() and str() render through the host, one host call level per tree
// level, so they stop far below the other walks' limit.
constexpr std::uint64_t kMaxRenderedDepth = 256;
constexpr Py_ssize_t kEntryItems = 3;

StaticStr kName("name");
StaticStr kPermissionDefinitions("permission_definitions");
StaticStr kArgs("args");
StaticStr kSubRoleDefinitions("sub_role_definitions");
StaticStr kClassName("RoleDefinition");

using Entries = std::vector<PermissionEntry>;
using SubDefinitions = std::vector<RoleDefinitionRef>;

Conversion<PermissionEntry> permission_entry_from_host(PyObject* item) {
  if (!is_list_or_tuple(item)) return std::optional<PermissionEntry>();
  const Py_ssize_t length = PyObject_Length(item);
  if (length < 0) return fetch_error();
  if (length != kEntryItems) return std::optional<PermissionEntry>();
  Ref parts[kEntryItems];
  for (Py_ssize_t i = 0; i < kEntryItems; ++i) {
    BRV_TRY_ASSIGN(parts[i], checked(PySequence_GetItem(item, i)));
  }
  BRV_TRY_ASSIGN(std::optional<ActionSet> actions, extract_actions(parts[0].get()));
  if (!actions || !permission_definition_native.is_instance(parts[1].get()))
    return std::optional<PermissionEntry>();
  BRV_TRY_ASSIGN(std::optional<ArgMap> args, extract_str_map(parts[2].get()));
  if (!args) return std::optional<PermissionEntry>();
  return std::optional<PermissionEntry>(
      PermissionEntry{std::move(*args), permission_definition_native.payload(parts[1].get()), *actions});
}

Conversion<RoleDefinitionRef> sub_definition_from_host(PyObject* item) {
  return instance_item(role_definition_native, item);
}

Conversion<RoleDefinitionRef> role_definition_from_kwargs(PyObject* kwargs) {
  using Out = std::optional<RoleDefinitionRef>;
  if (!kwargs) return Out();
  BRV_TRY_ASSIGN(Ref name_obj, own_item(kwargs, kName));
  BRV_TRY_ASSIGN(Ref entries_obj, own_item(kwargs, kPermissionDefinitions));
  BRV_TRY_ASSIGN(Ref args_obj, own_item(kwargs, kArgs));
  BRV_TRY_ASSIGN(Ref subs_obj, own_item(kwargs, kSubRoleDefinitions));
  if (!name_obj || !entries_obj || !args_obj || !subs_obj) return Out();
  BRV_TRY_ASSIGN(std::optional<std::string> name, extract_str(name_obj.get()));
  BRV_TRY_ASSIGN(std::optional<std::vector<std::string>> args, extract_str_list(args_obj.get()));
  if (!name || !args || !is_list_or_tuple(entries_obj.get()) || !is_list_or_tuple(subs_obj.get()))
    return Out();
  BRV_TRY_ASSIGN(std::optional<Entries> entries,
                 convert_items<PermissionEntry>(entries_obj.get(), permission_entry_from_host));
  if (!entries) return Out();
  BRV_TRY_ASSIGN(std::optional<SubDefinitions> subs,
                 convert_items<RoleDefinitionRef>(subs_obj.get(), sub_definition_from_host));
  if (!subs) return Out();
  return Out(new_role_definition(*name, std::move(*entries), std::move(*args), std::move(*subs)));
}

// One (actions, definition, args) tuple per entry; the definition as
// `definition_of` renders it (an instance for the getter, a dict for the dump).
template <class DefinitionOf>
Result<Ref> entry_tuples(const RoleDefinition& record, DefinitionOf definition_of) {
  return mapped_list(record.permission_definitions, [&](const PermissionEntry& entry) -> Result<Ref> {
    BRV_TRY_ASSIGN(Ref actions, actions_to_host_set(entry.actions));
    BRV_TRY_ASSIGN(Ref definition, definition_of(entry.definition));
    BRV_TRY_ASSIGN(Ref args, pairs_to_dict(entry.args));
    return checked(PyTuple_Pack(3, actions.get(), definition.get(), args.get()));
  });
}

Result<Ref> permission_definitions_list(const RoleDefinition& record) {
  return entry_tuples(
      record, [](const PermissionDefinitionRef& d) { return permission_definition_native.to_host(d); });
}

Result<Ref> dumped_entries(const RoleDefinition& record) {
  return entry_tuples(record,
                      [](const PermissionDefinitionRef& d) { return permission_definition_dump_dict(*d); });
}

Result<Ref> sub_role_definitions_list(const RoleDefinition& record) {
  return mapped_list(record.sub_role_definitions,
                     [](const RoleDefinitionRef& sub) { return role_definition_native.to_host(sub); });
}

Result<Ref> empty_list(const RoleDefinition&) { return checked(PyList_New(0)); }

// The four fields, the entries and sub-definitions as the two makers render them.
template <class MakeEntries, class MakeSubs>
Result<FieldItems> role_definition_items(const RoleDefinition& record, MakeEntries make_entries,
                                         MakeSubs make_subs) {
  BRV_TRY_ASSIGN(Ref name, new_str(*record.name));
  BRV_TRY_ASSIGN(Ref entries, make_entries(record));
  BRV_TRY_ASSIGN(Ref args, new_str_list(*record.args));
  BRV_TRY_ASSIGN(Ref subs, make_subs(record));
  FieldItems items;
  items.push_back({"name", std::move(name)});
  items.push_back({"permission_definitions", std::move(entries)});
  items.push_back({"args", std::move(args)});
  items.push_back({"sub_role_definitions", std::move(subs)});
  return items;
}

Result<FieldItems> role_definition_field_items(const RoleDefinition& record) {
  return role_definition_items(record, permission_definitions_list, sub_role_definitions_list);
}

Result<LevelDump> role_definition_dump_dict(const RoleDefinition& record) {
  BRV_TRY_ASSIGN(FieldItems items, role_definition_items(record, dumped_entries, empty_list));
  return level_dump(std::move(items));
}

struct RoleDefinitionEntity {
  using Value = RoleDefinitionRef;
  static constexpr const char* kValidator = "validate_role_definition";
  static constexpr const char* kWhat = "role definition";

  static PyTypeObject* type() { return role_definition_native.type(); }
  static Conversion<Value> from_kwargs(PyObject* kwargs) { return role_definition_from_kwargs(kwargs); }
  static Result<FieldItems> field_items(const Value& record) { return role_definition_field_items(*record); }

  static Result<Ref> dump_dict(const Value& record) {
    return nested_dump(*record, &RoleDefinition::sub_role_definitions, role_definition_dump_dict);
  }
  static Result<Ref> reduce_kwargs(const Value& record) {
    return tree_reduce_kwargs(*record, role_definition_field_items);
  }

  static Result<bool> equal(const Value& a, const Value& b) { return role_definitions_equal(*a, *b); }
};

using E = RoleDefinitionEntity;

// The declared arguments must all be given; the values, when not all str,
// come from the package's validator.
Result<ArgMap> build_arguments(const RoleDefinition& record, PyObject* kwargs) {
  if (!kwargs) {
    if (!record.args->empty()) return EngineError::assertion();
    return ArgMap();
  }
  for (const std::string& declared : *record.args) {
    BRV_TRY_ASSIGN(Ref key, new_str(declared));
    const int found = PyDict_Contains(kwargs, key.get());
    if (found < 0) return fetch_error();
    if (!found) return EngineError::assertion();
  }
  BRV_TRY_ASSIGN(std::optional<ArgMap> args, extract_str_map(kwargs));
  if (args) return std::move(*args);
  BRV_TRY_ASSIGN(Ref validated, call_compat("validate_role_kwargs", {kwargs}));
  BRV_TRY_ASSIGN(std::optional<ArgMap> again, extract_str_map(validated.get()));
  if (again) return std::move(*again);
  return validated_conversion_error("role arguments");
}

PyObject* build(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(PyObject * keywords, check_call_args(args, kwargs));
    BRV_TRY(check_build_arguments("RoleDefinition.build", args, keywords, nullptr));
    const RoleDefinitionRef& record = value_of<E>(self);
    BRV_TRY_ASSIGN(ArgMap arguments, build_arguments(*record, keywords));
    BRV_TRY_ASSIGN(RoleRef role, build_role_cached(engine_caches(), record, arguments));
    return role_native.to_host(std::move(role));
  });
}

template <class Render>
PyObject* rendered(PyObject* self, Render render) {
  return guarded([&]() -> Result<Ref> {
    const RoleDefinitionRef& record = value_of<E>(self);
    BRV_TRY(refuse_deeper_than(*record, kMaxRenderedDepth));
    BRV_TRY_ASSIGN(FieldItems items, role_definition_field_items(*record));
    return render(items);
  });
}

PyObject* role_definition_repr(PyObject* self) {
  return rendered(self, [](const FieldItems& items) -> Result<Ref> {
    BRV_TRY_ASSIGN(PyObject * name, kClassName.get());
    return entity_repr(name, items);
  });
}

PyObject* role_definition_str(PyObject* self) {
  return rendered(self, [](const FieldItems& items) { return join_field_reprs(items, " "); });
}

PyObject* get_name(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> { return new_str(*value_of<E>(self)->name); });
}

PyObject* get_permission_definitions(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> { return permission_definitions_list(*value_of<E>(self)); });
}

PyObject* get_args(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> { return new_str_list(*value_of<E>(self)->args); });
}

PyObject* get_sub_role_definitions(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> { return sub_role_definitions_list(*value_of<E>(self)); });
}

std::vector<PyMethodDef> kMethods = entity_methods<E>({
    {"build", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(build)),
     METH_VARARGS | METH_KEYWORDS,
     BRV_DOC("build($self, *args, **kwargs)",
             "`build(**kwargs)`: the built role. `AssertionError` if a declared argument is missing,\n"
             "`ValidationError` for invalid values, `TypeError` for a keyword argument that a sub-role\n"
             "also receives as a wildcard.")},
});

std::vector<PyGetSetDef> kGetters = entity_getters<E>({
    {"name", get_name, nullptr, nullptr, nullptr},
    {"permission_definitions", get_permission_definitions, nullptr,
     "A new list of `(set of Action, PermissionDefinition, dict)` tuples.", nullptr},
    {"args", get_args, nullptr, "A new list of the declared argument names.", nullptr},
    {"sub_role_definitions", get_sub_role_definitions, nullptr, "A new list of the sub-role definitions.",
     nullptr},
});

}  // namespace

NativeClassOf<RoleDefinitionRef> role_definition_native({
    "RoleDefinition",
    "brevink_auth.entities.role.RoleDefinition",
    true,
    entity_slots<E>(kMethods, kGetters,
                    {
                        slot(Py_tp_repr, role_definition_repr),
                        slot(Py_tp_str, role_definition_str),
                        slot(Py_tp_doc,
                             BRV_DOC("RoleDefinition(*args, **kwargs)",
                                     "`RoleDefinition(name=..., permission_definitions=..., args=..., "
                                     "sub_role_definitions=...)`.")),
                    }),
});

}  // namespace brevink::py
