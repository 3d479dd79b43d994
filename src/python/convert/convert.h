// Conversions between host objects and engine values. A conversion from a host
// object has three outcomes: a value, "not representable" (an empty optional:
// the object is valid but not of a kind the engine takes, and no exception is
// pending), or a host error. Each caller decides what "not representable" means.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/model/action.h"
#include "engine/base/arg_map.h"
#include "engine/model/resource_type.h"
#include "python/capi/host_error.h"

namespace brevink::py {

template <class T>
using Conversion = Result<std::optional<T>>;

// Subclasses included; any other sequence is not.
inline bool is_list_or_tuple(PyObject* object) { return PyList_Check(object) || PyTuple_Check(object); }

Conversion<std::string> extract_str(PyObject* object);
// A list or tuple of str only; anything else is not iterated.
Conversion<std::vector<std::string>> extract_str_list(PyObject* object);
// A dict (subclasses included) of str to str, in insertion order.
Conversion<ArgMap> extract_str_map(PyObject* object);

// 0 to 4, or 5 for anything that is not an action.
inline constexpr int kUnknownAction = kActionCount;
Result<int> action_from_host(PyObject* object);
// 0 to 2, or 3 for anything that is not a rule.
inline constexpr int kInvalidWildcard = kWildcardCount;
Result<int> wildcard_from_host(PyObject* object);

// The items of `iterable` in a new list, through iter() alone: list() would
// also ask for a length hint, and a body whose __len__ or __length_hint__
// raises must still be read, as the pure implementation's loop reads it.
Result<Ref> drain_iterable(PyObject* iterable);

// A set, frozenset, list or tuple of actions.
Conversion<ActionSet> extract_actions(PyObject* object);
// A list or tuple of actions, in order, repeats kept.
Conversion<std::vector<Action>> extract_additional_actions(PyObject* object);

Result<Ref> actions_to_host_set(ActionSet actions);
template <class Pairs>
Result<Ref> pairs_to_dict(const Pairs& pairs);

// Each item of an iterable, in order, through `convert` (an item to a
// Conversion<T>); one item it cannot represent makes the whole list so.
template <class T, class Convert>
Conversion<std::vector<T>> convert_items(PyObject* iterable, Convert&& convert);
Result<Ref> field_rule_pairs(const ResourceType& type);

// The interpreter's truth value of an object.
Result<bool> truth_of(PyObject* object);

// The type's __name__, or "object" when it cannot be read as a str.
std::string host_type_name(PyTypeObject* type);

// The error for a non-str where a str method would have been called.
EngineError require_str(PyObject* object, const char* method, const char* what);

// `object` when its type is exactly dict, else null.
inline PyObject* exact_dict(PyObject* object) { return PyDict_CheckExact(object) ? object : nullptr; }

// The value under `key` (absent as an empty Ref), read directly from an exact
// dict, otherwise by a membership test and then an item look-up.
Result<Ref> mapping_get(PyObject* mapping, PyObject* exact, std::string_view key);

// "{table} values must be {cls} objects, not '{type}' ({table}[{key}])".
EngineError definition_type_error(const char* table, const char* cls, std::string_view key,
                                  PyTypeObject* found);

}  // namespace brevink::py

#include "python/convert/convert_inl.h"
