// _rebuild and _rebuild_resource: the unpickling helpers the entities'
// __reduce__ names.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/arg_map.h"
#include "python/capi/args.h"
#include "python/capi/handles.h"
#include "python/capi/text.h"
#include "python/entities/protocol.h"
#include "python/entities/resource.h"
#include "python/functions/functions.h"

namespace brevink::py {
namespace {

constexpr std::array<const char*, 2> kRebuildParams = {"cls", "kwargs"};

PyObject* rebuild(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 2> bound{};
    BRV_TRY(bind_args({"_rebuild", kRebuildParams, 2}, args, nargs, kwnames, bound));
    if (!PyType_Check(bound[0])) return for_argument(conversion_type_error(bound[0], "type"), "cls");
    if (!PyDict_Check(bound[1])) return for_argument(conversion_type_error(bound[1], "dict"), "kwargs");
    BRV_TRY_ASSIGN(Ref no_args, checked(PyTuple_New(0)));
    return checked(PyObject_Call(bound[0], no_args.get(), bound[1]));
  });
}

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

constexpr std::array<const char*, 3> kRebuildResourceParams = {"name", "fields", "values"};

PyObject* rebuild_resource(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 3> bound{};
    BRV_TRY(bind_args({"_rebuild_resource", kRebuildResourceParams, 3}, args, nargs, kwnames, bound));
    BRV_TRY_ASSIGN(std::string_view name, str_argument(bound[0], "name"));
    BRV_TRY_ASSIGN(std::vector<TextPair> fields, sequence_items<TextPair>(bound[1], "fields", field_pair));
    BRV_TRY_ASSIGN(std::vector<std::string> values,
                   sequence_items<std::string>(bound[2], "values", value_text));
    BRV_TRY_ASSIGN(std::vector<FieldRule> rules, pickled_rules(fields));
    const ResourceTypeRef type = intern_resource_type(name, rules);
    BRV_TRY_ASSIGN(Resource resource, pickled_resource(name, fields, values, type));
    return resource_to_host(resource);
  });
}

}  // namespace

PyMethodDef rebuild_def = fastcall_def(
    "_rebuild", rebuild, BRV_DOC("_rebuild(cls, kwargs)", "Unpickling helper: `cls(**kwargs)`."));

PyMethodDef rebuild_resource_def = fastcall_def(
    "_rebuild_resource", rebuild_resource,
    BRV_DOC("_rebuild_resource(name, fields, values)",
            "Unpickling helper for resources, whose classes are created at run time and cannot be\n"
            "pickled by reference: re-interns the type and validates the values again."));

}  // namespace brevink::py
