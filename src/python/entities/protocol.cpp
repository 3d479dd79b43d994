#include "python/entities/protocol.h"

#include <algorithm>
#include <array>
#include <string>

#include "python/capi/args.h"
#include "python/capi/handles.h"
#include "python/capi/mapped_list.h"
#include "python/capi/static_str.h"
#include "python/capi/text.h"

namespace brevink::py {
namespace {

StaticStr kEquals("=");
StaticStr kOpen("(");
StaticStr kClose(")");
StaticStr kEmpty("");

constexpr const char* kCoreModule = "brevink_auth._brevink_auth_core";

Result<Ref> empty_dict_if_null(PyObject* kwargs) {
  if (kwargs) return Ref::borrow(kwargs);
  return checked(PyDict_New());
}

Result<Ref> joined(PyObject* separator, PyObject* list) { return checked(PyUnicode_Join(separator, list)); }

PyObject* get_validators(PyObject* cls, PyObject*) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(Ref validators, call_compat("v1_entity_validators", {cls}));
    return checked(PyObject_GetIter(validators.get()));
  });
}

PyObject* entity_core_schema(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(PyObject * handler, core_schema_handler(args, nargs, kwnames));
    return call_compat("entity_core_schema", {cls, handler});
  });
}

Result<bool> holds_key(PyObject* kwargs, const char* key) {
  if (!kwargs) return false;
  BRV_TRY_ASSIGN(Ref key_str, new_str(key));
  const int found = PySequence_Contains(kwargs, key_str.get());
  if (found < 0) return fetch_error();
  return found == 1;
}

}  // namespace

const char kDictGetterDoc[] = "A new dict of the field values, as a pydantic model's `__dict__`.";
const char kDictDoc[] =
    BRV_DOC("dict($self, *args, **kwargs)", "pydantic's `dict()` (with arguments: serialized by pydantic).");
const char kModelDumpDoc[] = BRV_DOC("model_dump($self, *args, **kwargs)",
                                     "pydantic's `model_dump()` (with arguments: serialized by pydantic).");
const char kReduceDoc[] = BRV_DOC("__reduce__($self)", "");

EngineError conversion_type_error(PyObject* object, const char* expected) {
  if (object == Py_None)
    return error_of(PyExc_TypeError, std::string("'None' is not an instance of '") + expected + "'");
  // Built front to back: a literal + std::string inserts at the front, which
  // GCC's Release builds misread as an overlapping copy (-Wrestrict).
  std::string message("'");
  message.append(host_type_name(Py_TYPE(object))).append("' object is not an instance of '").append(expected);
  return error_of(PyExc_TypeError, message.append("'"));
}

Result<PyObject*> check_call_args(PyObject* args, PyObject* kwargs) {
  if (!PyTuple_Check(args)) return for_argument(conversion_type_error(args, "tuple"), "args");
  if (!kwargs || kwargs == Py_None) return static_cast<PyObject*>(nullptr);
  if (!PyDict_Check(kwargs)) return for_argument(conversion_type_error(kwargs, "dict"), "kwargs");
  return kwargs;
}

Result<PyObject*> constructor_keywords(PyObject* args, PyObject* kwargs) {
  BRV_TRY_ASSIGN(PyObject * keywords, check_call_args(args, kwargs));
  if (!keywords) return keywords;
  Py_ssize_t pos = 0;
  PyObject *key = nullptr, *value = nullptr;
  while (PyDict_Next(keywords, &pos, &key, &value)) {
    if (!PyUnicode_Check(key)) return error_of(PyExc_TypeError, "keywords must be strings");
  }
  return keywords;
}

Result<void> reject_positional_args(PyObject* args) {
  const Py_ssize_t count = PyTuple_GET_SIZE(args);
  if (count == 0) return {};
  return error_of(PyExc_TypeError, "BaseModel.__init__() takes 1 positional argument but " +
                                       std::to_string(count + 1) + " were given");
}

Result<Ref> call_compat_validator(const char* name, PyObject* kwargs,
                                  std::initializer_list<PyObject*> leading) {
  BRV_TRY_ASSIGN(Ref dict, empty_dict_if_null(kwargs));
  std::vector<PyObject*> args(leading);
  args.push_back(dict.get());
  BRV_TRY_ASSIGN(PyObject * compat, compat_module());
  BRV_TRY_ASSIGN(Ref helper, checked(PyObject_GetAttrString(compat, name)));
  BRV_TRY_ASSIGN(Ref result, checked(PyObject_Vectorcall(helper.get(), args.data(), args.size(), nullptr)));
  if (!PyDict_Check(result.get())) return conversion_type_error(result.get(), "dict");
  return result;
}

EngineError validated_conversion_error(const char* what) {
  return error_of(PyExc_TypeError, std::string("brevink_auth: could not convert the validated ") + what);
}

Result<Ref> join_field_reprs(const FieldItems& items, std::string_view separator) {
  BRV_TRY_ASSIGN(PyObject * equals, kEquals.get());
  BRV_TRY_ASSIGN(Ref parts, mapped_list(items, [equals](const FieldItem& item) -> Result<Ref> {
                   BRV_TRY_ASSIGN(Ref name, new_str(item.name));
                   BRV_TRY_ASSIGN(Ref repr, checked(PyObject_Repr(item.value.get())));
                   BRV_TRY_ASSIGN(Ref pair, checked(PyUnicode_Concat(name.get(), equals)));
                   return checked(PyUnicode_Concat(pair.get(), repr.get()));
                 }));
  BRV_TRY_ASSIGN(Ref sep, new_str(separator));
  return joined(sep.get(), parts.get());
}

Result<Ref> entity_repr(PyObject* class_name, const FieldItems& items) {
  BRV_TRY_ASSIGN(Ref fields, join_field_reprs(items, ", "));
  BRV_TRY_ASSIGN(PyObject * open, kOpen.get());
  BRV_TRY_ASSIGN(PyObject * close, kClose.get());
  BRV_TRY_ASSIGN(PyObject * empty, kEmpty.get());
  BRV_TRY_ASSIGN(Ref parts, checked(PyList_New(4)));
  PyObject* pieces[] = {class_name, open, fields.get(), close};
  for (Py_ssize_t i = 0; i < 4; ++i) PyList_SET_ITEM(parts.get(), i, Py_NewRef(pieces[i]));
  return joined(empty, parts.get());
}

Result<Ref> iter_field_pairs(const FieldItems& items) {
  BRV_TRY_ASSIGN(Ref list, mapped_list(items, [](const FieldItem& item) -> Result<Ref> {
                   BRV_TRY_ASSIGN(Ref name, new_str(item.name));
                   return checked(PyTuple_Pack(2, name.get(), item.value.get()));
                 }));
  return checked(PyObject_GetIter(list.get()));
}

Result<Ref> field_dict(const FieldItems& items) {
  BRV_TRY_ASSIGN(Ref dict, checked(PyDict_New()));
  for (const FieldItem& item : items) {
    BRV_TRY_ASSIGN(Ref name, new_str(item.name));
    BRV_TRY(checked_status(PyDict_SetItem(dict.get(), name.get(), item.value.get())));
  }
  return dict;
}

bool has_dump_arguments(PyObject* args, PyObject* kwargs) {
  return PyTuple_GET_SIZE(args) > 0 || (kwargs && PyDict_GET_SIZE(kwargs) > 0);
}

Result<Ref> compat_dump_entity(PyObject* self, const char* method, PyObject* args, PyObject* kwargs) {
  BRV_TRY_ASSIGN(Ref method_name, new_str(method));
  BRV_TRY_ASSIGN(Ref dict, empty_dict_if_null(kwargs));
  return call_compat("dump_entity", {self, method_name.get(), args, dict.get()});
}

Result<Ref> core_module_attr(const char* name) { return import_attr(kCoreModule, name); }

Result<Ref> reduce_to_rebuild(PyObject* cls, Ref kwargs) {
  BRV_TRY_ASSIGN(Ref rebuild_fn, core_module_attr("_rebuild"));
  BRV_TRY_ASSIGN(Ref call_args, checked(PyTuple_Pack(2, cls, kwargs.get())));
  return checked(PyTuple_Pack(2, rebuild_fn.get(), call_args.get()));
}

Result<void> check_build_arguments(const char* method, PyObject* args, PyObject* kwargs,
                                   const char* required) {
  BRV_TRY_ASSIGN(const bool has_self, holds_key(kwargs, "self"));
  if (has_self) {
    return EngineError::type(std::string(method) + "() got multiple values for argument 'self'");
  }
  bool has_required = false;
  if (required) {
    BRV_TRY_ASSIGN(has_required, holds_key(kwargs, required));
  }
  const Py_ssize_t positional = PyTuple_GET_SIZE(args);
  if (positional > 0) {
    const char* suffix = has_required ? " positional arguments (and 1 keyword-only argument)" : "";
    return EngineError::type(std::string(method) + "() takes 1 positional argument but " +
                             std::to_string(positional + 1) + suffix + " were given");
  }
  if (required && !has_required) {
    return EngineError::type(std::string(method) + "() missing 1 required keyword-only argument: '" +
                             required + "'");
  }
  return {};
}

Result<PyObject*> core_schema_handler(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr std::array<const char*, 2> kParams = {"_source", "handler"};
  std::array<PyObject*, 2> bound{};
  BRV_TRY(bind_args({"__get_pydantic_core_schema__", kParams, 2}, args, nargs, kwnames, bound));
  return bound[1];
}

std::vector<PyType_Slot> merged_slots(std::initializer_list<PyType_Slot> own,
                                      std::initializer_list<PyType_Slot> shared) {
  std::vector<PyType_Slot> slots(own);
  for (const PyType_Slot& candidate : shared) {
    const bool overridden =
        std::any_of(own.begin(), own.end(), [&](const PyType_Slot& s) { return s.slot == candidate.slot; });
    if (!overridden) slots.push_back(candidate);
  }
  return slots;
}

PyMethodDef get_validators_def() {
  return {"__get_validators__", get_validators, METH_CLASS | METH_NOARGS,
          BRV_DOC("__get_validators__($cls)",
                  "pydantic v1 support: the class can type a field of a pydantic model.")};
}

PyMethodDef entity_core_schema_def() {
  PyMethodDef def = fastcall_def(
      "__get_pydantic_core_schema__", entity_core_schema,
      BRV_DOC("__get_pydantic_core_schema__($cls, _source, handler)",
              "pydantic support: the class can type a field of a pydantic model, validated and dumped as\n"
              "the legacy model was (see `brevink_auth.entities._compat`)."));
  def.ml_flags |= METH_CLASS;
  return def;
}

}  // namespace brevink::py
