// What the six public entity classes share: the constructor path (fast native
// conversion, then the package's validator), the field renderings, the dump
// dispatch, pickling through `_rebuild`, the pydantic hooks and the argument
// checks of the build() methods.
//
// A class plugs in through a traits struct E:
//   using Value = ...;                       the payload (a value or a record reference)
//   static PyTypeObject* type();             the class's type object
//   static constexpr const char* kValidator; its validator in `_compat`
//   static constexpr const char* kWhat;      what the validator validated, for messages
//   static Conversion<Value> from_kwargs(PyObject* kwargs);   kwargs may be null
//   static Result<FieldItems> field_items(const Value&);
//   static Result<Ref> dump_dict(const Value&);               dict() without arguments
//   static Result<Ref> reduce_kwargs(const Value&);           the keywords __reduce__ pickles
//   static Result<bool> equal(const Value&, const Value&);    == between two instances
// and takes the slot functions and method descriptions below.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "python/capi/boundary.h"
#include "python/convert/convert.h"
#include "python/entities/native_class.h"
#include "python/capi/method_table.h"

namespace brevink::py {

// One field of an instance: its name (a literal or a text the payload keeps
// alive) and a new host object for its value.
struct FieldItem {
  std::string_view name;
  Ref value;
};
using FieldItems = std::vector<FieldItem>;

// "'{type}' object is not an instance of '{expected}'" ("'None' is not ..." for None).
EngineError conversion_type_error(PyObject* object, const char* expected);

// A constructor's or dump's raw arguments: a tuple and a dict, a dict subclass
// or nothing. Returns the keywords, null standing for none (None included).
Result<PyObject*> check_call_args(PyObject* args, PyObject* kwargs);

// The payload of an instance of the class (subclasses count), else not
// representable.
template <class Payload>
Conversion<Payload> instance_item(const NativeClassOf<Payload>& cls, PyObject* item) {
  if (!cls.is_instance(item)) return std::optional<Payload>();
  return std::optional<Payload>(cls.payload(item));
}

// A constructor's raw arguments, as check_call_args reads them; as for any
// call of a Python constructor, a keyword that is not a str (subclasses
// count) is the TypeError "keywords must be strings".
Result<PyObject*> constructor_keywords(PyObject* args, PyObject* kwargs);

// "BaseModel.__init__() takes 1 positional argument but {n} were given".
Result<void> reject_positional_args(PyObject* args);

// `_compat.<name>(*leading, kwargs)`, a new empty dict standing for absent
// keywords; the result must be a dict.
Result<Ref> call_compat_validator(const char* name, PyObject* kwargs,
                                  std::initializer_list<PyObject*> leading = {});

// "brevink_auth: could not convert the validated {what}".
EngineError validated_conversion_error(const char* what);

// The fast conversion, else the validator's dict through the same conversion.
template <class Value, class Fast, class Validate>
Result<Value> convert_or_validate(PyObject* kwargs, Fast&& fast, Validate&& validate, const char* what) {
  BRV_TRY_ASSIGN(std::optional<Value> value, fast(kwargs));
  if (value) return std::move(*value);
  BRV_TRY_ASSIGN(Ref validated, validate(kwargs));
  BRV_TRY_ASSIGN(std::optional<Value> again, fast(validated.get()));
  if (again) return std::move(*again);
  return validated_conversion_error(what);
}

// name=repr(value) for each item, joined by `separator` (a new str).
Result<Ref> join_field_reprs(const FieldItems& items, std::string_view separator);
// "{class_name}(name=repr, ...)".
Result<Ref> entity_repr(PyObject* class_name, const FieldItems& items);
// An iterator over a new list of (name, value) tuples.
Result<Ref> iter_field_pairs(const FieldItems& items);
// A new dict {name: value} in field order.
Result<Ref> field_dict(const FieldItems& items);

// At least one positional argument or one keyword.
bool has_dump_arguments(PyObject* args, PyObject* kwargs);
// `_compat.dump_entity(instance, method, args, kwargs)`.
Result<Ref> compat_dump_entity(PyObject* self, const char* method, PyObject* args, PyObject* kwargs);

// An attribute of brevink_auth._brevink_auth_core, imported and read afresh.
Result<Ref> core_module_attr(const char* name);
// (_rebuild, (cls, kwargs)).
Result<Ref> reduce_to_rebuild(PyObject* cls, Ref kwargs);

// The argument checks of PermissionDefinition.build ("actions" required) and
// RoleDefinition.build (`required` null).
Result<void> check_build_arguments(const char* method, PyObject* args, PyObject* kwargs,
                                   const char* required);

// Methods and getters that every public class shares or takes as they are.
extern const char kDictGetterDoc[];
extern const char kDictDoc[];
extern const char kModelDumpDoc[];
extern const char kReduceDoc[];
PyMethodDef get_validators_def();
// The `handler` argument of a `__get_pydantic_core_schema__(_source, handler)`
// call (borrowed).
Result<PyObject*> core_schema_handler(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyMethodDef entity_core_schema_def();

// ---- slot functions and method bodies for a class's traits E ----

template <class E>
PyObject* entity_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(PyObject * keywords, constructor_keywords(args, kwargs));
    BRV_TRY(reject_positional_args(args));
    BRV_TRY_ASSIGN(typename E::Value value,
                   convert_or_validate<typename E::Value>(
                       keywords, [](PyObject* kw) { return E::from_kwargs(kw); },
                       [](PyObject* kw) { return call_compat_validator(E::kValidator, kw); }, E::kWhat));
    return wrap(cls, std::move(value));
  });
}

template <class E>
const typename E::Value& value_of(PyObject* self) {
  return payload_of<typename E::Value>(self);
}

template <class E>
PyObject* entity_str(PyObject* self) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(FieldItems items, E::field_items(value_of<E>(self)));
    return join_field_reprs(items, " ");
  });
}

template <class E>
PyObject* entity_iter(PyObject* self) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(FieldItems items, E::field_items(value_of<E>(self)));
    return iter_field_pairs(items);
  });
}

template <class E>
PyObject* entity_fields_getter(PyObject* self, void*) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(FieldItems items, E::field_items(value_of<E>(self)));
    return field_dict(items);
  });
}

// dict() and model_dump(): the native dict without arguments, the package's
// dump helper with any.
template <class E, const char* Method>
PyObject* entity_dump(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(PyObject * keywords, check_call_args(args, kwargs));
    if (has_dump_arguments(args, keywords)) return compat_dump_entity(self, Method, args, keywords);
    return E::dump_dict(value_of<E>(self));
  });
}

template <class E>
PyObject* entity_reduce(PyObject* self, PyObject*) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(Ref kwargs, E::reduce_kwargs(value_of<E>(self)));
    return reduce_to_rebuild(reinterpret_cast<PyObject*>(Py_TYPE(self)), std::move(kwargs));
  });
}

inline constexpr char kDictMethod[] = "dict";
inline constexpr char kModelDumpMethod[] = "model_dump";

template <class E>
PyMethodDef dict_def(const char* doc = kDictDoc) {
  return {"dict", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entity_dump<E, kDictMethod>)),
          METH_VARARGS | METH_KEYWORDS, doc};
}

template <class E>
PyMethodDef model_dump_def(const char* doc = kModelDumpDoc) {
  return {"model_dump",
          reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entity_dump<E, kModelDumpMethod>)),
          METH_VARARGS | METH_KEYWORDS, doc};
}

template <class E>
PyMethodDef reduce_def() {
  return {"__reduce__", entity_reduce<E>, METH_NOARGS, kReduceDoc};
}

template <class E>
PyGetSetDef fields_getter_def(const char* doc = kDictGetterDoc) {
  return {"__dict__", entity_fields_getter<E>, nullptr, doc, nullptr};
}

// The methods of an entity class for traits E, in declaration order: its own
// `leading` ones, the pydantic hooks, its own `following` ones, dict(),
// model_dump() and __reduce__, and the end marker. The class keeps a pointer
// to them: they must live as long as the process.
template <class E>
std::vector<PyMethodDef> entity_methods(std::initializer_list<PyMethodDef> leading,
                                        std::initializer_list<PyMethodDef> following = {}) {
  std::vector<PyMethodDef> methods(leading);
  methods.insert(methods.end(), {entity_core_schema_def(), get_validators_def()});
  methods.insert(methods.end(), following);
  methods.insert(methods.end(),
                 {dict_def<E>(), model_dump_def<E>(), reduce_def<E>(), {nullptr, nullptr, 0, nullptr}});
  return methods;
}

// The getters of an entity class: its own, then `__dict__` and the end marker.
template <class E>
std::vector<PyGetSetDef> entity_getters(std::initializer_list<PyGetSetDef> own,
                                        const char* dict_doc = kDictGetterDoc) {
  std::vector<PyGetSetDef> getters(own);
  getters.insert(getters.end(),
                 {fields_getter_def<E>(dict_doc), {nullptr, nullptr, nullptr, nullptr, nullptr}});
  return getters;
}

// `own`, followed by each of `shared` whose slot `own` does not set.
std::vector<PyType_Slot> merged_slots(std::initializer_list<PyType_Slot> own,
                                      std::initializer_list<PyType_Slot> shared);

inline bool is_equality(int op) { return op == Py_EQ || op == Py_NE; }

inline Result<Ref> not_implemented() { return Ref::borrow(Py_NotImplemented); }

// The answer of == or != for two instances found `equal` or not.
inline Result<Ref> equality_result(bool equal, int op) {
  return Ref::borrow(equal == (op == Py_EQ) ? Py_True : Py_False);
}

// Only == and != are answered, and only against an instance of the same class
// (E::type(), compared by E::equal); everything else is left to the
// interpreter's own fallback.
template <class E>
PyObject* entity_richcompare(PyObject* self, PyObject* other, int op) {
  return guarded([&]() -> Result<Ref> {
    if (!is_equality(op) || !PyObject_TypeCheck(other, E::type())) return not_implemented();
    BRV_TRY_ASSIGN(const bool equal, E::equal(value_of<E>(self), value_of<E>(other)));
    return equality_result(equal, op);
  });
}

// The slots of an entity class for traits E: its own, then those every entity
// class shares unless it sets them itself (the shared constructor, its method
// and getter tables, str() and iteration over the fields, == and != through
// E::equal, no hash).
template <class E>
std::vector<PyType_Slot> entity_slots(std::vector<PyMethodDef>& methods, std::vector<PyGetSetDef>& getters,
                                      std::initializer_list<PyType_Slot> own) {
  return merged_slots(own, {
                               slot(Py_tp_new, entity_new<E>),
                               slot(Py_tp_methods, methods.data()),
                               slot(Py_tp_getset, getters.data()),
                               slot(Py_tp_str, entity_str<E>),
                               slot(Py_tp_iter, entity_iter<E>),
                               slot(Py_tp_richcompare, entity_richcompare<E>),
                               slot(Py_tp_hash, PyObject_HashNotImplemented),
                           });
}

}  // namespace brevink::py
