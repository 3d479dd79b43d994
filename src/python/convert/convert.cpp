#include "python/convert/convert.h"

#include "engine/base/quoted_text.h"
#include "python/capi/handles.h"
#include "python/convert/key_strings.h"
#include "python/capi/text.h"

namespace brevink::py {
namespace {

template <class T>
Conversion<T> not_representable() {
  return std::optional<T>();
}

// The position of `object` in a member list by identity, else the position of
// its exact text among `names`, else `names.size()`.
template <std::size_t N>
int vocabulary_code(PyObject* members, PyObject* object, const std::array<std::string_view, N>& names) {
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(members); ++i) {
    if (PyList_GET_ITEM(members, i) == object) return static_cast<int>(i);
  }
  const std::optional<std::string_view> text = encodable_text(object);
  if (!text) return static_cast<int>(N);
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == *text) return static_cast<int>(i);
  }
  return static_cast<int>(N);
}

// Feeds each action code of an iterable to `add`; an unknown action makes the
// whole conversion not representable.
template <class Add>
Conversion<bool> for_each_action(PyObject* object, Add&& add) {
  // An exact list or tuple iterates its items in order; reading them in place
  // saves the iterator. The member list is made first, since making it runs
  // host code that could change the list under the loop.
  if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
    BRV_TRY(action_members());
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(object); ++i) {
      BRV_TRY_ASSIGN(int code, action_from_host(PySequence_Fast_GET_ITEM(object, i)));
      if (code == kUnknownAction) return not_representable<bool>();
      add(static_cast<Action>(code));
    }
    return std::optional<bool>(true);
  }
  BRV_TRY_ASSIGN(Ref iter, checked(PyObject_GetIter(object)));
  while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
    BRV_TRY_ASSIGN(int code, action_from_host(item.get()));
    if (code == kUnknownAction) return not_representable<bool>();
    add(static_cast<Action>(code));
  }
  if (PyErr_Occurred()) return fetch_error();
  return std::optional<bool>(true);
}

bool is_set(PyObject* object) { return PySet_Check(object) || PyFrozenSet_Check(object); }

}  // namespace

namespace {

// A str's text in place (valid while the str lives), not representable for a
// non-str, or the encoding error.
Conversion<std::string_view> str_view(PyObject* object) {
  if (!PyUnicode_Check(object)) return not_representable<std::string_view>();
  BRV_TRY_ASSIGN(std::string_view text, utf8_view(object));
  return std::optional<std::string_view>(text);
}

}  // namespace

Conversion<std::string> extract_str(PyObject* object) {
  BRV_TRY_ASSIGN(std::optional<std::string_view> text, str_view(object));
  if (!text) return not_representable<std::string>();
  return std::optional<std::string>(std::string(*text));
}

Conversion<std::vector<std::string>> extract_str_list(PyObject* object) {
  if (!is_list_or_tuple(object)) return not_representable<std::vector<std::string>>();
  return convert_items<std::string>(object, extract_str);
}

Conversion<ArgMap> extract_str_map(PyObject* object) {
  if (!PyDict_Check(object)) return not_representable<ArgMap>();
  ArgMap map;
  Py_ssize_t pos = 0;
  PyObject *key = nullptr, *value = nullptr;
  while (PyDict_Next(object, &pos, &key, &value)) {
    // Entries are borrowed from the dict's storage; encoding a str runs no host
    // code that could mutate it.
    BRV_TRY_ASSIGN(std::optional<std::string_view> key_text, str_view(key));
    BRV_TRY_ASSIGN(std::optional<std::string_view> value_text, str_view(value));
    if (!key_text || !value_text) return not_representable<ArgMap>();
    map.insert_or_assign(std::string(*key_text), make_shared_text(*value_text));
  }
  return std::optional<ArgMap>(std::move(map));
}

Result<Ref> drain_iterable(PyObject* iterable) {
  // Copying an exact list or tuple runs no host code, as its iteration would not.
  if (PyList_CheckExact(iterable) || PyTuple_CheckExact(iterable)) return checked(PySequence_List(iterable));
  BRV_TRY_ASSIGN(Ref iterator, checked(PyObject_GetIter(iterable)));
  BRV_TRY_ASSIGN(Ref items, checked(PyList_New(0)));
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    BRV_TRY(checked_status(PyList_Append(items.get(), item.get())));
  }
  if (PyErr_Occurred()) return fetch_error();
  return items;
}

Result<int> action_from_host(PyObject* object) {
  BRV_TRY_ASSIGN(PyObject * members, action_members());
  return vocabulary_code(members, object, kActionNames);
}

Result<int> wildcard_from_host(PyObject* object) {
  BRV_TRY_ASSIGN(PyObject * members, wildcard_members());
  return vocabulary_code(members, object, kWildcardNames);
}

Conversion<ActionSet> extract_actions(PyObject* object) {
  if (!is_set(object) && !is_list_or_tuple(object)) return not_representable<ActionSet>();
  ActionSet set = 0;
  BRV_TRY_ASSIGN(std::optional<bool> done, for_each_action(object, [&](Action a) { set |= action_bit(a); }));
  if (!done) return not_representable<ActionSet>();
  return std::optional<ActionSet>(set);
}

Conversion<std::vector<Action>> extract_additional_actions(PyObject* object) {
  using Actions = std::vector<Action>;
  if (!is_list_or_tuple(object)) return not_representable<Actions>();
  Actions actions;
  BRV_TRY_ASSIGN(std::optional<bool> done, for_each_action(object, [&](Action a) { actions.push_back(a); }));
  if (!done) return not_representable<Actions>();
  return std::optional<Actions>(std::move(actions));
}

Result<Ref> actions_to_host_set(ActionSet actions) {
  BRV_TRY_ASSIGN(PyObject * members, action_members());
  BRV_TRY_ASSIGN(Ref set, checked(PySet_New(nullptr)));
  for (int i = 0; i < kActionCount; ++i) {
    if (!(actions & (1u << i))) continue;
    if (i >= PyList_GET_SIZE(members)) return error_of(PyExc_RuntimeError, "brevink_auth: unknown action");
    BRV_TRY(checked_status(PySet_Add(set.get(), PyList_GET_ITEM(members, i))));
  }
  return set;
}

Result<Ref> field_rule_pairs(const ResourceType& type) {
  BRV_TRY_ASSIGN(Ref tuple, checked(PyTuple_New(static_cast<Py_ssize_t>(type.fields.size()))));
  for (std::size_t i = 0; i < type.fields.size(); ++i) {
    BRV_TRY_ASSIGN(Ref name, new_str(type.fields[i].name));
    BRV_TRY_ASSIGN(Ref rule, new_str(wildcard_name(type.fields[i].rule)));
    BRV_TRY_ASSIGN(Ref pair, checked(PyTuple_Pack(2, name.get(), rule.get())));
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), pair.release());
  }
  return tuple;
}

Result<bool> truth_of(PyObject* object) {
  const int value = PyObject_IsTrue(object);
  if (value < 0) return fetch_error();
  return value == 1;
}

std::string host_type_name(PyTypeObject* type) {
  Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__name__"));
  if (name && PyUnicode_Check(name.get())) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(name.get(), &size)) {
      return std::string(data, static_cast<std::size_t>(size));
    }
  }
  PyErr_Clear();
  return "object";
}

EngineError require_str(PyObject* object, const char* method, const char* what) {
  const std::string type = host_type_name(Py_TYPE(object));
  if (PyBytes_Check(object) || PyByteArray_Check(object)) {
    return EngineError::type(std::string(what) + " must be str, not '" + type + "'");
  }
  Ref attr = Ref::steal(PyObject_GetAttrString(object, method));
  if (attr) {
    return EngineError::attribute(std::string(what) + " must be str, not '" + type +
                                  "' (str-like objects are not supported)");
  }
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return fetch_error();
  PyErr_Clear();
  return EngineError::attribute("'" + type + "' object has no attribute '" + method + "'");
}

Result<Ref> mapping_get(PyObject* mapping, PyObject* exact, std::string_view key) {
  BRV_TRY_ASSIGN(Ref key_object, key_str(key));
  if (exact) {
    PyObject* value = PyDict_GetItemWithError(exact, key_object.get());
    if (!value && PyErr_Occurred()) return fetch_error();
    return Ref::borrow(value);
  }
  const int present = PySequence_Contains(mapping, key_object.get());
  if (present < 0) return fetch_error();
  if (!present) return Ref();
  return checked(PyObject_GetItem(mapping, key_object.get()));
}

EngineError definition_type_error(const char* table, const char* cls, std::string_view key,
                                  PyTypeObject* found) {
  return EngineError::attribute(std::string(table) + " values must be " + cls + " objects, not '" +
                                host_type_name(found) + "' (" + table + "[" + quoted_text(key) + "])");
}

}  // namespace brevink::py
