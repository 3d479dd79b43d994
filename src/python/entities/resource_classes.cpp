// The run-time resource classes: one subclass of Resource per resource type,
// made the first time it is needed and kept in the type's class cell; the
// refusal of every other subclass; make_resource, resources_built and
// _rebuild_resource.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/arg_map.h"
#include "python/capi/args.h"
#include "python/capi/handles.h"
#include "python/capi/static_str.h"
#include "python/convert/text.h"
#include "python/entities/resource.h"
#include "python/entities/resource_helpers.h"

namespace brevink::py {
namespace {

StaticStr kHandleKey("__brevink_resource_type__");
StaticStr kSlotsKey("__slots__");
StaticStr kModuleKey("__module__");
StaticStr kQualnameKey("__qualname__");
StaticStr kDocKey("__doc__");
StaticStr kResourceModule("brevink_auth.entities.resource");
StaticStr kGet("get");

// Classes made, by resource_class and by make_resource's counted failures.
std::atomic<std::uint64_t> classes_made{0};

void count_class() { classes_made.fetch_add(1, std::memory_order_relaxed); }

Result<Ref> class_namespace(const ResourceTypeRef& type, PyObject* name) {
  BRV_TRY_ASSIGN(Ref ns, checked(PyDict_New()));
  BRV_TRY_ASSIGN(Ref no_slots, checked(PyTuple_New(0)));
  BRV_TRY_ASSIGN(PyObject * module, kResourceModule.get());
  BRV_TRY_ASSIGN(Ref handle, new_resource_type_handle(type));
  BRV_TRY(set_item(ns.get(), kSlotsKey, no_slots.get()));
  BRV_TRY(set_item(ns.get(), kModuleKey, module));
  BRV_TRY(set_item(ns.get(), kQualnameKey, name));
  BRV_TRY(set_item(ns.get(), kDocKey, Py_None));
  BRV_TRY(set_item(ns.get(), kHandleKey, handle.get()));
  return ns;
}

// type(name, (Resource,), namespace); Resource.__init_subclass__ accepts it
// because the namespace holds a handle on a type that has no class yet.
Result<Ref> new_resource_class(const ResourceTypeRef& type) {
  BRV_TRY_ASSIGN(Ref name, new_str(*type->name));
  BRV_TRY_ASSIGN(Ref ns, class_namespace(type, name.get()));
  BRV_TRY_ASSIGN(Ref bases, checked(PyTuple_Pack(1, reinterpret_cast<PyObject*>(resource_base_class()))));
  BRV_TRY_ASSIGN(Ref cls, checked(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&PyType_Type),
                                                               name.get(), bases.get(), ns.get(), nullptr)));
  if (!PyType_Check(cls.get())) return conversion_type_error(cls.get(), "type");
  return cls;
}

Result<PyObject*> stored_class(void* stored) {
  auto* cls = static_cast<PyObject*>(stored);
  if (!PyType_Check(cls)) return error_of(PyExc_RuntimeError, "brevink_auth: resource class registration failed");
  return cls;
}

// ---- Resource.__init_subclass__ ----

PyObject* init_subclass(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 0> none_bound{};
    BRV_TRY(bind_args({"__init_subclass__", {}, 0}, args, nargs, nullptr, none_bound));
    BRV_TRY_ASSIGN(Ref own, checked(PyObject_GetAttrString(cls, "__dict__")));
    BRV_TRY_ASSIGN(PyObject * get, kGet.get());
    BRV_TRY_ASSIGN(PyObject * key, kHandleKey.get());
    PyObject* call[] = {own.get(), key};
    BRV_TRY_ASSIGN(Ref handle, checked(PyObject_VectorcallMethod(get, call, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                                                 nullptr)));
    if (is_resource_type_handle(handle.get()) && !handle_resource_type(handle.get())->host_class()) return none();
    return subclass_refused_error(cls);
  });
}

// ---- make_resource ----

// True, False, or a numpy boolean scalar through its type's __bool__.
Result<bool> shared_flag(PyObject* shared) {
  if (!shared || shared == Py_True) return true;
  if (shared == Py_False) return false;
  PyTypeObject* type = Py_TYPE(shared);
  const std::string name = host_type_name(type);
  Ref module = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
  const std::optional<std::string_view> module_text = module ? encodable_text(module.get()) : std::nullopt;
  PyErr_Clear();
  if (module_text == "numpy" && (name == "bool_" || name == "bool")) {
    BRV_TRY_ASSIGN(Ref converted, checked(PyObject_CallMethod(reinterpret_cast<PyObject*>(type), "__bool__",
                                                              "O", shared)));
    if (PyBool_Check(converted.get())) return converted.get() == Py_True;
    return for_argument(conversion_type_error(converted.get(), "bool"), "shared");
  }
  return for_argument(conversion_type_error(shared, "bool"), "shared");
}

Result<void> drain(PyObject* iterable) {
  BRV_TRY_ASSIGN(Ref iter, checked(PyObject_GetIter(iterable)));
  while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
  }
  if (PyErr_Occurred()) return fetch_error();
  return {};
}

Result<Ref> item_at(PyObject* item, long index) {
  BRV_TRY_ASSIGN(Ref key, checked(PyLong_FromLong(index)));
  return checked(PyObject_GetItem(item, key.get()));
}

Result<Wildcard> rule_of(PyObject* value) {
  BRV_TRY_ASSIGN(const int code, wildcard_from_host(value));
  if (code != kInvalidWildcard) return static_cast<Wildcard>(code);
  if (PyObject_Hash(value) == -1) return fetch_error();
  BRV_TRY_ASSIGN(Ref error, checked(PyObject_CallOneArg(PyExc_KeyError, value)));
  return host_error(std::move(error));
}

// args.keys() is drained first (the legacy body did so), then args.items()
// gives the (name, rule) pairs in order.
Result<std::vector<FieldRule>> field_rules_of(PyObject* args) {
  BRV_TRY_ASSIGN(Ref keys, checked(PyObject_CallMethod(args, "keys", nullptr)));
  BRV_TRY(drain(keys.get()));
  BRV_TRY_ASSIGN(Ref items, checked(PyObject_CallMethod(args, "items", nullptr)));
  BRV_TRY_ASSIGN(Ref iter, checked(PyObject_GetIter(items.get())));
  std::vector<FieldRule> fields;
  while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
    BRV_TRY_ASSIGN(Ref name, item_at(item.get(), 0));
    BRV_TRY_ASSIGN(Ref rule_value, item_at(item.get(), 1));
    if (!PyUnicode_Check(name.get())) return error_of(PyExc_TypeError, "resource argument names must be strings");
    BRV_TRY_ASSIGN(std::string_view text, utf8_view(name.get()));
    BRV_TRY_ASSIGN(const Wildcard rule, rule_of(rule_value.get()));
    fields.push_back(FieldRule{std::string(text), rule});
  }
  if (PyErr_Occurred()) return fetch_error();
  return fields;
}

Result<ResourceTypeRef> made_resource_type(PyObject* resource_name, PyObject* args, bool shared) {
  BRV_TRY_ASSIGN(std::vector<FieldRule> fields, field_rules_of(args));
  if (!PyUnicode_Check(resource_name)) {
    return error_of(PyExc_TypeError,
                  "type.__new__() argument 1 must be str, not " + host_type_name(Py_TYPE(resource_name)));
  }
  BRV_TRY_ASSIGN(std::string_view name, utf8_view(resource_name));
  if (shared) return intern_resource_type(name, fields);
  std::vector<FieldRuleView> views;
  views.reserve(fields.size());
  for (const FieldRule& field : fields) views.push_back(FieldRuleView{field.name, field.rule});
  return new_private_resource_type(name, views);
}

constexpr std::array<const char*, 3> kMakeParams = {"resource_name", "args", "shared"};

PyObject* make_resource(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 3> bound{};
    BRV_TRY(bind_args({"make_resource", kMakeParams, 2}, args, nargs, kwnames, bound));
    BRV_TRY_ASSIGN(const bool shared, shared_flag(bound[2]));
    Result<ResourceTypeRef> type = made_resource_type(bound[0], bound[1], shared);
    if (!type) {
      count_class();
      return std::move(type).error();
    }
    BRV_TRY_ASSIGN(PyObject * cls, resource_class(type.value()));
    return Ref::borrow(cls);
  });
}

PyObject* resources_built(PyObject*, PyObject*) {
  return guarded([]() -> Result<Ref> {
    return checked(PyLong_FromUnsignedLongLong(classes_made.load(std::memory_order_relaxed)));
  });
}

// ---- _rebuild_resource ----

// A list or tuple as it is; any other collections.abc.Sequence but a str
// through a list of its items.
Result<Ref> as_sequence(PyObject* object, const char* argument) {
  if (PyList_Check(object) || PyTuple_Check(object)) return Ref::borrow(object);
  if (!PyUnicode_Check(object)) {
    BRV_TRY_ASSIGN(Ref abc, import_attr("collections.abc", "Sequence"));
    const int is_sequence = PyObject_IsInstance(object, abc.get());
    if (is_sequence < 0) return for_argument(fetch_error(), argument);
    if (is_sequence) return checked(PySequence_List(object));
  }
  return for_argument(conversion_type_error(object, "Sequence"), argument);
}

Result<std::string_view> str_argument(PyObject* object, const char* argument) {
  if (!PyUnicode_Check(object)) return for_argument(conversion_type_error(object, "str"), argument);
  Result<std::string_view> text = utf8_view(object);
  if (!text) return for_argument(std::move(text).error(), argument);
  return text;
}

// Each item through `convert`, which names the argument on failure.
template <class T, class Convert>
Result<std::vector<T>> sequence_items(PyObject* object, const char* argument, Convert&& convert) {
  BRV_TRY_ASSIGN(Ref seq, as_sequence(object, argument));
  BRV_TRY_ASSIGN(Ref fast, checked(PySequence_Fast(seq.get(), "")));
  std::vector<T> out;
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(fast.get()); ++i) {
    BRV_TRY_ASSIGN(T item, convert(PySequence_Fast_GET_ITEM(fast.get(), i)));
    out.push_back(std::move(item));
  }
  return out;
}

using TextPair = std::pair<std::string, std::string>;

Result<TextPair> field_pair(PyObject* item) {
  if (!PyTuple_Check(item)) return for_argument(conversion_type_error(item, "tuple"), "fields");
  if (PyTuple_GET_SIZE(item) != 2) {
    return for_argument(error_of(PyExc_TypeError, "expected a tuple of length 2, not " +
                                                    std::to_string(PyTuple_GET_SIZE(item))),
                        "fields");
  }
  BRV_TRY_ASSIGN(std::string_view field, str_argument(PyTuple_GET_ITEM(item, 0), "fields"));
  BRV_TRY_ASSIGN(std::string_view rule, str_argument(PyTuple_GET_ITEM(item, 1), "fields"));
  return TextPair(field, rule);
}

Result<std::string> value_text(PyObject* item) {
  BRV_TRY_ASSIGN(std::string_view text, str_argument(item, "values"));
  return std::string(text);
}

Result<std::vector<FieldRule>> pickled_rules(const std::vector<TextPair>& fields) {
  std::vector<FieldRule> rules;
  for (const auto& [field, rule_text] : fields) {
    const std::optional<Wildcard> rule = wildcard_from_name(rule_text);
    if (!rule) return error_of(PyExc_ValueError, "unknown wildcard rule " + rule_text);
    rules.push_back(FieldRule{field, *rule});
  }
  return rules;
}

// Values go to fields by name, so a pickle restores correctly where the type
// was first interned with another field order.
Result<Resource> pickled_resource(std::string_view name, const std::vector<TextPair>& fields,
                                  const std::vector<std::string>& values, const ResourceTypeRef& type) {
  OrderedMap<std::string_view, std::string_view> by_field;
  for (std::size_t i = 0; i < std::min(fields.size(), values.size()); ++i) {
    by_field.insert_or_assign(std::string_view(fields[i].first), std::string_view(values[i]));
  }
  std::vector<SharedText> ordered;
  for (const FieldRule& field : type->fields) {
    const auto found = by_field.find(std::string_view(field.name));
    if (found == by_field.end() || !wildcard_accepts(field.rule, found->second)) {
      return error_of(PyExc_ValueError, "invalid pickled values for resource '" + std::string(name) + "'");
    }
    ordered.push_back(make_shared_text(found->second));
  }
  return new_resource(type, std::move(ordered));
}

constexpr std::array<const char*, 3> kRebuildParams = {"name", "fields", "values"};

PyObject* rebuild_resource(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 3> bound{};
    BRV_TRY(bind_args({"_rebuild_resource", kRebuildParams, 3}, args, nargs, kwnames, bound));
    BRV_TRY_ASSIGN(std::string_view name, str_argument(bound[0], "name"));
    BRV_TRY_ASSIGN(std::vector<TextPair> fields, sequence_items<TextPair>(bound[1], "fields", field_pair));
    BRV_TRY_ASSIGN(std::vector<std::string> values, sequence_items<std::string>(bound[2], "values", value_text));
    BRV_TRY_ASSIGN(std::vector<FieldRule> rules, pickled_rules(fields));
    const ResourceTypeRef type = intern_resource_type(name, rules);
    BRV_TRY_ASSIGN(Resource resource, pickled_resource(name, fields, values, type));
    return resource_to_host(resource);
  });
}

}  // namespace

Result<PyObject*> resource_class(const ResourceTypeRef& type) {
  if (type == bare_resource_type()) return reinterpret_cast<PyObject*>(resource_base_class());
  if (void* held = type->host_class()) return stored_class(held);
  BRV_TRY_ASSIGN(Ref cls, new_resource_class(type));
  void* stored = type->store_host_class(cls.get());
  if (stored == cls.get()) {
    count_class();
    return cls.release();
  }
  return stored_class(stored);
}

Result<ResourceTypeRef> resource_type_of_class(PyTypeObject* cls) {
  if (cls == resource_base_class()) return bare_resource_type();
  BRV_TRY_ASSIGN(PyObject * key, kHandleKey.get());
  Ref handle = Ref::steal(PyObject_GetAttr(reinterpret_cast<PyObject*>(cls), key));
  if (handle && is_resource_type_handle(handle.get())) return handle_resource_type(handle.get());
  PyErr_Clear();
  return subclass_refused_error(reinterpret_cast<PyObject*>(cls));
}

EngineError subclass_refused_error(PyObject* cls) {
  Ref name = Ref::steal(PyObject_GetAttrString(cls, "__name__"));
  const std::optional<std::string_view> text = name ? encodable_text(name.get()) : std::nullopt;
  PyErr_Clear();
  return error_of(PyExc_TypeError,
                "cannot subclass Resource (class '" + std::string(text.value_or("?")) +
                    "'): resource classes are created by the engine; use "
                    "ResourceDefinition(resource_name=..., args=...).get_resource()");
}

PyMethodDef init_subclass_def() {
  PyMethodDef def = fastcall_def(
      "__init_subclass__", init_subclass,
      BRV_DOC("__init_subclass__($cls, **_kwargs)",
              "Refuses subclasses, except the per-type classes `resource_class` creates (the legacy\n"
              "pydantic-style `class Jobs(Resource): org_id: str` would otherwise silently become a\n"
              "resource without fields, contained in any other). Those carry, in their own namespace, a\n"
              "handle on a resource type that has no class yet."));
  def.ml_flags |= METH_CLASS;
  return def;
}

PyMethodDef make_resource_def = fastcall_def(
    "make_resource", make_resource,
    BRV_DOC("make_resource(resource_name, args, shared=True)",
            "The body of the legacy `make_resource(resource_name, args)` (the facade adds its\n"
            "`lru_cache`): the resource class for a name and `{field: Wildcard}`.\n\n"
            "`shared` selects the interned class the engine uses (the call form of\n"
            "`ResourceDefinition.get_resource()`); otherwise a new class of its own is created, as the\n"
            "legacy cache did for every other call form. Like the legacy counter, `resources_built` also\n"
            "counts calls that fail once the arguments are bound."));

PyMethodDef resources_built_def =
    noargs_def("resources_built", resources_built,
               BRV_DOC("resources_built()", "How many resource classes have been created (the legacy "
                                            "`resources_built` probe)."));

PyMethodDef rebuild_resource_def = fastcall_def(
    "_rebuild_resource", rebuild_resource,
    BRV_DOC("_rebuild_resource(name, fields, values)",
            "Unpickling helper for resources, whose classes are created at run time and cannot be\n"
            "pickled by reference: re-interns the type and validates the values again."));

}  // namespace brevink::py
