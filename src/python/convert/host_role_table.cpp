#include "python/convert/host_role_table.h"

#include <utility>

#include "python/capi/handles.h"
#include "python/capi/static_str.h"
#include "python/convert/convert.h"
#include "python/capi/text.h"

namespace brevink::py {
namespace {

StaticStr kGet("get");
StaticStr kKeys("keys");
StaticStr kRoleArgs("role_args");
StaticStr kRoleBody("role_body");

Result<Ref> item(PyObject* object, StaticStr& key) {
  BRV_TRY_ASSIGN(PyObject * key_str, key.get());
  return checked(PyObject_GetItem(object, key_str));
}

// The texts of every str in `items`; the first item that is not a str or
// cannot be encoded decides the outcome.
Result<std::vector<std::string_view>> item_texts(PyObject* items) {
  std::vector<std::string_view> texts;
  texts.reserve(static_cast<std::size_t>(PyList_GET_SIZE(items)));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
    PyObject* item = PyList_GET_ITEM(items, i);
    if (!PyUnicode_Check(item)) return EngineError::legacy_fallback();
    BRV_TRY_ASSIGN(std::string_view text, utf8_view(item));
    texts.push_back(text);
  }
  return texts;
}

}  // namespace

Result<std::optional<RoleEntry>> HostRoleTable::enter_role(std::string_view key) {
  BRV_TRY_ASSIGN(Ref key_str, new_str(key));
  BRV_TRY_ASSIGN(PyObject * get, kGet.get());
  BRV_TRY_ASSIGN(Ref role_def, checked(PyObject_CallMethodOneArg(role_yaml_, get, key_str.get())));
  if (role_def.get() == Py_None) return std::optional<RoleEntry>();
  BRV_TRY_ASSIGN(Ref role_args, item(role_def.get(), kRoleArgs));
  BRV_TRY_ASSIGN(Ref body, item(role_def.get(), kRoleBody));
  BRV_TRY_ASSIGN(Ref items, drain_iterable(body.get()));
  BRV_TRY_ASSIGN(std::vector<std::string_view> texts, item_texts(items.get()));
  body_items_.push_back(std::move(items));
  body_texts_ = std::move(texts);
  return std::optional<RoleEntry>(RoleEntry{body_texts_, PendingArgs{{}, to_host_ref(std::move(role_args))}});
}

Result<std::optional<std::string_view>> HostRoleTable::find_sub_role_key(std::string_view name) {
  BRV_TRY_ASSIGN(PyObject * keys_name, kKeys.get());
  BRV_TRY_ASSIGN(Ref keys, checked(PyObject_CallMethodNoArgs(role_yaml_, keys_name)));
  BRV_TRY_ASSIGN(Ref iterator, checked(PyObject_GetIter(keys.get())));
  Ref chosen;
  std::string_view chosen_text;
  while (Ref key = Ref::steal(PyIter_Next(iterator.get()))) {
    if (!PyUnicode_Check(key.get())) return EngineError::legacy_fallback();
    BRV_TRY_ASSIGN(std::string_view text, utf8_view(key.get()));
    if (!chosen && role_name_of(text) == name) {
      chosen_text = text;
      chosen = std::move(key);
    }
  }
  if (PyErr_Occurred()) return fetch_error();
  if (!chosen) return std::optional<std::string_view>();
  chosen_key_ = std::move(chosen);
  return std::optional<std::string_view>(chosen_text);
}

Result<std::vector<std::string>> HostRoleTable::declared_args(PendingArgs args) {
  const Ref role_args = Ref::steal(static_cast<PyObject*>(args.host_args.release()));
  BRV_TRY_ASSIGN(std::optional<std::vector<std::string>> names, extract_str_list(role_args.get()));
  if (names) return std::move(*names);
  BRV_TRY_ASSIGN(Ref validated, call_compat("validate_role_definition_args", {role_args.get()}));
  BRV_TRY_ASSIGN(names, extract_str_list(validated.get()));
  if (names) return std::move(*names);
  return EngineError::type("role_args must be a list of strings");
}

}  // namespace brevink::py
