#include "python/capi/handles.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/model/action.h"
#include "engine/base/quoted_text.h"
#include "python/capi/once_cell.h"
#include "python/capi/text.h"

namespace brevink::py {
namespace {

OnceCell compat_cell;
OnceCell fullmatch_cell;
OnceCell insufficient_rights_cell;
OnceCell action_cell;
OnceCell wildcard_cell;

Result<Ref> import(const char* name) { return checked(PyImport_ImportModule(name)); }

template <std::size_t N>
std::set<std::string> engine_values(const std::array<std::string_view, N>& names) {
  return {names.begin(), names.end()};
}

std::vector<std::string> only_in(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// Reads the enum's member values; a member whose value is not a str stops the
// check with its own message.
Result<std::set<std::string>> host_enum_values(PyObject* cls, const char* cls_name) {
  BRV_TRY_ASSIGN(Ref iter, checked(PyObject_GetIter(cls)));
  std::set<std::string> values;
  while (Ref member = Ref::steal(PyIter_Next(iter.get()))) {
    BRV_TRY_ASSIGN(Ref value, checked(PyObject_GetAttrString(member.get(), "value")));
    if (!PyUnicode_Check(value.get())) {
      BRV_TRY_ASSIGN(Ref repr, checked(PyObject_Repr(value.get())));
      BRV_TRY_ASSIGN(std::string_view repr_text, utf8_view(repr.get()));
      return error_of(PyExc_ImportError,
                      std::string("brevink_auth.enums.") + cls_name +
                          " has a member whose value is not a str: " + std::string(repr_text));
    }
    BRV_TRY_ASSIGN(std::string_view text, utf8_view(value.get()));
    values.emplace(text);
  }
  if (PyErr_Occurred()) return fetch_error();
  return values;
}

// The enum mirror check: the package enum must hold exactly the engine's values.
template <std::size_t N>
Result<Ref> check_enum(const char* cls_name, const std::array<std::string_view, N>& names,
                       std::string_view engine_source) {
  BRV_TRY_ASSIGN(Ref cls, import_attr("brevink_auth.enums", cls_name));
  BRV_TRY_ASSIGN(std::set<std::string> host, host_enum_values(cls.get(), cls_name));
  const std::set<std::string> engine = engine_values(names);
  if (host == engine) return cls;
  std::string message = std::string("brevink_auth.enums.") + cls_name +
                        " does not match the native engine's copy (members only in Python: " +
                        quoted_text_list(only_in(host, engine)) +
                        ", members only in the native engine: " + quoted_text_list(only_in(engine, host)) +
                        "): add or remove them in " + std::string(engine_source) +
                        " too and rebuild the extension";
  return error_of(PyExc_ImportError, message);
}

template <std::size_t N>
Result<Ref> enum_members_for_values(PyObject* cls, const std::array<std::string_view, N>& names) {
  return mapped_list(names, [cls](std::string_view name) -> Result<Ref> {
    BRV_TRY_ASSIGN(Ref value, new_str(name));
    return checked(PyObject_CallOneArg(cls, value.get()));
  });
}

template <std::size_t N>
Result<Ref> mirrored_members(const char* cls_name, const std::array<std::string_view, N>& names) {
  BRV_TRY_ASSIGN(Ref cls, check_enum(cls_name, names, kVocabularySource));
  return enum_members_for_values(cls.get(), names);
}

}  // namespace

EngineError OnceCell::lazy_failure() {
  return error_of(PyExc_RuntimeError, "brevink_auth: lazy initialisation failed");
}

Result<PyObject*> compat_module() {
  return compat_cell.get_or_make([] { return import("brevink_auth.entities._compat"); });
}

Result<PyObject*> re_fullmatch() {
  return fullmatch_cell.get_or_make([] { return import_attr("re", "fullmatch"); });
}

Result<PyObject*> insufficient_rights_class() {
  return insufficient_rights_cell.get_or_make([]() -> Result<Ref> {
    BRV_TRY_ASSIGN(Ref cls, import_attr("brevink_auth.exceptions", "InsufficientRightsException"));
    if (!PyType_Check(cls.get())) {
      return format_error(PyExc_TypeError, "expected a class, not '%.200s'", Py_TYPE(cls.get())->tp_name);
    }
    return cls;
  });
}

Result<PyObject*> action_members() {
  return action_cell.get_or_make([] { return mirrored_members("Action", kActionNames); });
}

Result<PyObject*> wildcard_members() {
  return wildcard_cell.get_or_make([] { return mirrored_members("Wildcard", kWildcardNames); });
}

Result<Ref> import_attr(const char* module, const char* attr) {
  BRV_TRY_ASSIGN(Ref mod, import(module));
  return checked(PyObject_GetAttrString(mod.get(), attr));
}

Result<Ref> call_compat(const char* name, std::initializer_list<PyObject*> args) {
  BRV_TRY_ASSIGN(PyObject * compat, compat_module());
  BRV_TRY_ASSIGN(Ref helper, checked(PyObject_GetAttrString(compat, name)));
  return checked(PyObject_Vectorcall(helper.get(), std::data(args), args.size(), nullptr));
}

}  // namespace brevink::py
