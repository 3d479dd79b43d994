// parse_permission_args, parse_permission, parse_body, parse_sub_role: the
// engine's grammars as plain dicts and lists. A non-str argument goes to the
// package's pure implementation of the same function.
#include <array>

#include "engine/model/parse.h"
#include "python/capi/args.h"
#include "python/capi/boundary.h"
#include "python/convert/convert.h"
#include "python/functions/functions.h"
#include "python/capi/handles.h"
#include "python/capi/static_str.h"
#include "python/capi/text.h"

namespace brevink::py {
namespace {

StaticStr kType("type");
StaticStr kActions("actions");
StaticStr kResourceName("resource_name");
StaticStr kResourceArgs("resource_args");
StaticStr kArgs("args");
StaticStr kSubRoleName("sub_role_name");
StaticStr kSubRoleArgs("sub_role_args");
StaticStr kPermission("permission");
StaticStr kSubRole("sub_role");
StaticStr kRole("role");

Result<Ref> shared(StaticStr& text) {
  BRV_TRY_ASSIGN(PyObject * object, text.get());
  return Ref::borrow(object);
}

Result<void> set_item(PyObject* dict, StaticStr& key, Result<Ref> value) {
  if (!value) return std::move(value).error();
  return py::set_item(dict, key, value.value().get());
}

Result<Ref> str_set(const std::vector<std::string>& texts) {
  BRV_TRY_ASSIGN(Ref set, checked(PySet_New(nullptr)));
  for (const auto& text : texts) {
    BRV_TRY_ASSIGN(Ref item, new_str(text));
    BRV_TRY(checked_status(PySet_Add(set.get(), item.get())));
  }
  return set;
}

Result<Ref> permission_dict(const PermissionClauseView& clause) {
  BRV_TRY_ASSIGN(Ref dict, checked(PyDict_New()));
  BRV_TRY(set_item(dict.get(), kType, shared(kPermission)));
  BRV_TRY(set_item(dict.get(), kActions, new_str_list(split_on_char(clause.actions_text, '+'))));
  BRV_TRY(set_item(dict.get(), kResourceName, new_str(clause.resource_name)));
  BRV_TRY(set_item(dict.get(), kResourceArgs, new_str_list(split_on_char(clause.resource_args_text, ','))));
  BRV_TRY(set_item(dict.get(), kArgs, pairs_to_dict(clause.args)));
  return dict;
}

Result<Ref> body_item_dict(const BodyClause& clause) {
  BRV_TRY_ASSIGN(Ref dict, checked(PyDict_New()));
  if (const auto* sub_role = std::get_if<BodySubRole>(&clause)) {
    BRV_TRY(set_item(dict.get(), kType, shared(kSubRole)));
    BRV_TRY(set_item(dict.get(), kSubRoleName, new_str(sub_role->name)));
    return dict;
  }
  const auto& permission = std::get<BodyPermission>(clause);
  BRV_TRY(set_item(dict.get(), kType, shared(kPermission)));
  BRV_TRY(set_item(dict.get(), kActions, str_set(permission.actions)));
  BRV_TRY(set_item(dict.get(), kResourceName, new_str(permission.resource_name)));
  BRV_TRY(set_item(dict.get(), kArgs, pairs_to_dict(permission.args)));
  return dict;
}

Result<Ref> sub_role_dict(std::string_view clause) {
  const auto slash = clause.find('/');
  const std::string_view name = clause.substr(0, slash);
  const std::string_view rest = slash == std::string_view::npos ? "" : clause.substr(slash + 1);
  BRV_TRY_ASSIGN(Ref dict, checked(PyDict_New()));
  BRV_TRY(set_item(dict.get(), kType, shared(kRole)));
  BRV_TRY(set_item(dict.get(), kSubRoleName, new_str(name)));
  BRV_TRY(set_item(dict.get(), kSubRoleArgs, new_str_list(split_on_char(rest, ','))));
  return dict;
}

// Binds the single argument; a str is parsed by `parse`, anything else goes to
// the `_compat` helper `fallback` unchanged.
template <class Parse>
PyObject* parse_one(const Signature& sig, const char* fallback, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, Parse&& parse) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 1> bound{};
    BRV_TRY(bind_args(sig, args, nargs, kwnames, bound));
    if (!PyUnicode_Check(bound[0])) return call_compat(fallback, {bound[0]});
    BRV_TRY_ASSIGN(std::string_view text, utf8_view(bound[0]));
    return parse(text);
  });
}

constexpr std::array<const char*, 1> kResourceStr = {"resource_str"};
constexpr std::array<const char*, 1> kClause = {"clause"};
constexpr std::array<const char*, 1> kBody = {"body"};

PyObject* parse_permission_args(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return parse_one({"parse_permission_args", kResourceStr, 1}, "legacy_parse_permission_args", args, nargs,
                   kw, [](std::string_view text) -> Result<Ref> {
                     BRV_TRY_ASSIGN(ArgViews map, read_argument_block(text));
                     return pairs_to_dict(map);
                   });
}

PyObject* parse_permission(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return parse_one({"parse_permission", kClause, 1}, "legacy_parse_permission", args, nargs, kw,
                   [](std::string_view text) -> Result<Ref> {
                     BRV_TRY_ASSIGN(PermissionClauseView clause, read_permission_clause(text));
                     return permission_dict(clause);
                   });
}

PyObject* parse_sub_role(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return parse_one({"parse_sub_role", kClause, 1}, "legacy_parse_sub_role", args, nargs, kw, sub_role_dict);
}

// Drains the iterable first; the first non-str item hands a new list of every
// item to the pure implementation, but an unencodable str before it raises.
Result<Ref> parse_body_items(PyObject* body) {
  BRV_TRY_ASSIGN(Ref items, drain_iterable(body));
  std::vector<std::string_view> texts;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    if (!PyUnicode_Check(item)) return call_compat("legacy_parse_body", {items.get()});
    BRV_TRY_ASSIGN(std::string_view text, utf8_view(item));
    texts.push_back(text);
  }
  BRV_TRY_ASSIGN(std::vector<BodyClause> clauses, parse_role_body(texts));
  BRV_TRY_ASSIGN(Ref list, checked(PyList_New(0)));
  for (const auto& clause : clauses) {
    BRV_TRY_ASSIGN(Ref dict, body_item_dict(clause));
    BRV_TRY(checked_status(PyList_Append(list.get(), dict.get())));
  }
  return list;
}

PyObject* parse_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 1> bound{};
    BRV_TRY(bind_args({"parse_body", kBody, 1}, args, nargs, kwnames, bound));
    return parse_body_items(bound[0]);
  });
}

}  // namespace

PyMethodDef parse_permission_args_def =
    fastcall_def("parse_permission_args", parse_permission_args,
                 BRV_DOC("parse_permission_args(resource_str)",
                         "`parse_permission_args(resource_str)`: the `{key=value}` block as a dict."));

PyMethodDef parse_permission_def =
    fastcall_def("parse_permission", parse_permission,
                 BRV_DOC("parse_permission(clause)",
                         "`parse_permission(clause)`: `{\"type\": \"permission\", \"actions\": [...],\n"
                         "\"resource_name\": ..., \"resource_args\": [...], \"args\": {...}}`."));

PyMethodDef parse_body_def =
    fastcall_def("parse_body", parse_body,
                 BRV_DOC("parse_body(body)",
                         "`parse_body(body)`: a list of `{\"type\": \"permission\", \"actions\": {...},\n"
                         "\"resource_name\": ..., \"args\": {...}}` and `{\"type\": \"sub_role\", "
                         "\"sub_role_name\": ...}` dicts."));

PyMethodDef parse_sub_role_def =
    fastcall_def("parse_sub_role", parse_sub_role,
                 BRV_DOC("parse_sub_role(clause)",
                         "`parse_sub_role(clause)`: `{\"type\": \"role\", \"sub_role_name\": ..., "
                         "\"sub_role_args\": [...]}`."));

}  // namespace brevink::py
