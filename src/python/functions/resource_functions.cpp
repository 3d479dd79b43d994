// make_resource and resources_built: the resource classes as the package's
// facade asks for them, and the count of classes made.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "python/capi/args.h"
#include "python/capi/text.h"
#include "python/convert/convert.h"
#include "python/entities/protocol.h"
#include "python/entities/resource.h"
#include "python/functions/functions.h"

namespace brevink::py {
namespace {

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
    BRV_TRY_ASSIGN(Ref converted,
                   checked(PyObject_CallMethod(reinterpret_cast<PyObject*>(type), "__bool__", "O", shared)));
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
  return error_of(PyExc_KeyError, value);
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
    if (!PyUnicode_Check(name.get()))
      return error_of(PyExc_TypeError, "resource argument names must be strings");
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
      count_resource_class();
      return std::move(type).error();
    }
    BRV_TRY_ASSIGN(PyObject * cls, resource_class(type.value()));
    return Ref::borrow(cls);
  });
}

PyObject* resources_built(PyObject*, PyObject*) {
  return guarded(
      []() -> Result<Ref> { return checked(PyLong_FromUnsignedLongLong(resource_classes_made())); });
}

}  // namespace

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
               BRV_DOC("resources_built()",
                       "How many resource classes have been created (the legacy "
                       "`resources_built` probe)."));

}  // namespace brevink::py
