// Resource instances: the host face of one resource value, for Resource itself
// (the bare type) and for every run-time class (its type's fields).
#include "python/entities/resource.h"

#include <array>
#include <string>
#include <vector>

#include "engine/check/match.h"
#include "python/capi/args.h"
#include "python/capi/handles.h"
#include "python/capi/static_str.h"
#include "python/convert/python_host.h"
#include "python/capi/text.h"
#include "python/entities/classes.h"
#include "python/entities/entity_hash.h"
#include "python/entities/resource_helpers.h"

namespace brevink::py {
namespace {

StaticStr kTitle("title");

struct ResourceEntity {
  using Value = Resource;
  static Result<FieldItems> field_items(const Value& value) { return resource_field_items(value); }
};

Result<Ref> validate_resource(const ResourceType& type, PyObject* kwargs) {
  BRV_TRY_ASSIGN(Ref name, new_str(*type.name));
  BRV_TRY_ASSIGN(Ref pairs, field_rule_pairs(type));
  return call_compat_validator("validate_resource", kwargs, {name.get(), pairs.get()});
}

// A single _ResourceSeed and no keywords: the seed's value, taken as it is.
std::optional<PyObject*> seed_argument(PyObject* args, PyObject* kwargs) {
  if (PyTuple_GET_SIZE(args) != 1 || (kwargs && PyDict_GET_SIZE(kwargs) > 0)) return std::nullopt;
  PyObject* arg = PyTuple_GET_ITEM(args, 0);
  if (!resource_seed_native.is_instance(arg)) return std::nullopt;
  return arg;
}

PyObject* resource_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(PyObject * keywords, constructor_keywords(args, kwargs));
    BRV_TRY_ASSIGN(ResourceTypeRef type, resource_type_of_class(cls));
    if (const std::optional<PyObject*> seed = seed_argument(args, keywords)) {
      const Resource& value = resource_seed_native.payload(*seed);
      if (value.type != type) return error_of(PyExc_TypeError, "resource seed of another resource type");
      return wrap(cls, Resource(value));
    }
    BRV_TRY(reject_positional_args(args));
    BRV_TRY_ASSIGN(Resource value,
                   convert_or_validate<Resource>(
                       keywords, [&](PyObject* kw) { return resource_from_kwargs(type, kw); },
                       [&](PyObject* kw) { return validate_resource(*type, kw); }, "resource"));
    return wrap(cls, std::move(value));
  });
}

std::string type_name_of(PyObject* self) { return host_type_name(Py_TYPE(self)); }

// The ordinary look-up first; on AttributeError, a field of that name.
PyObject* resource_getattro(PyObject* self, PyObject* name) {
  return guarded([&]() -> Result<Ref> {
    if (PyObject* found = PyObject_GenericGetAttr(self, name)) return Ref::steal(found);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return fetch_error();
    PyErr_Clear();
    const Resource& value = resource_native.payload(self);
    if (const std::optional<std::string_view> text = encodable_text(name)) {
      for (std::size_t i = 0; i < value.type->fields.size() && i < value.values->size(); ++i) {
        if (value.type->fields[i].name == *text) return new_str(*(*value.values)[i]);
      }
    }
    BRV_TRY_ASSIGN(Ref type_name, new_str(type_name_of(self)));
    return format_error(PyExc_AttributeError, "'%U' object has no attribute '%U'", type_name.get(), name);
  });
}

// Setting and deleting alike. The class name falls back to "Resource" when
// __name__ is not a str.
int resource_setattro(PyObject* self, PyObject*, PyObject*) {
  return guarded_status([&]() -> Result<void> {
    Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "__name__"));
    const std::optional<std::string_view> text = name ? encodable_text(name.get()) : std::nullopt;
    PyErr_Clear();
    // Built front to back, as GCC's Release builds misread a literal + std::string (-Wrestrict).
    std::string message("'");
    return error_of(PyExc_AttributeError,
                    message.append(text.value_or("Resource")).append("' object is immutable"));
  });
}

// The class decides: instances of two classes are never equal, whatever their
// names, fields and values.
PyObject* resource_richcompare(PyObject* self, PyObject* other, int op) {
  return guarded([&]() -> Result<Ref> {
    if (!is_equality(op) || !resource_native.is_instance(other)) return not_implemented();
    const bool equal = Py_TYPE(self) == Py_TYPE(other) &&
                       resource_values_equal(resource_native.payload(self), resource_native.payload(other));
    return equality_result(equal, op);
  });
}

Py_hash_t resource_hash_slot(PyObject* self) {
  return guarded_hash([&] { return resource_hash(resource_native.payload(self)); });
}

// The title the legacy models compared with the resource's name: the class
// name of the entity classes that had a pydantic schema, the schema's title
// of anything else; roles had none.
Result<Ref> containment_title(PyObject* x) {
  for (const char* untitled : {"Role", "RoleDefinition"}) {
    PyTypeObject* cls = native_class_named(untitled);
    if (cls && PyObject_TypeCheck(x, cls)) {
      BRV_TRY_ASSIGN(PyObject * title, kTitle.get());
      return error_of(PyExc_KeyError, title);
    }
  }
  for (const char* titled : {"Permission", "ResourceDefinition", "PermissionDefinition"}) {
    PyTypeObject* cls = native_class_named(titled);
    if (cls && PyObject_TypeCheck(x, cls)) {
      return checked(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(x)), "__name__"));
    }
  }
  BRV_TRY_ASSIGN(Ref schema, checked(PyObject_CallMethod(x, "schema", nullptr)));
  BRV_TRY_ASSIGN(PyObject * title, kTitle.get());
  return checked(PyObject_GetItem(schema.get(), title));
}

// x.resource's fields against this resource's values, with the host's
// re.fullmatch on the value with each "*" read as ".*".
Result<bool> host_fields_match(const Resource& resource, PyObject* x) {
  for (std::size_t i = 0; i < resource.type->fields.size() && i < resource.values->size(); ++i) {
    BRV_TRY_ASSIGN(Ref attribute, checked(PyObject_GetAttrString(x, resource.type->fields[i].name.c_str())));
    BRV_TRY_ASSIGN(Ref pattern_str, new_str(host_pattern(*(*resource.values)[i])));
    BRV_TRY_ASSIGN(Ref match, call_fullmatch(pattern_str.get(), attribute.get()));
    BRV_TRY_ASSIGN(const bool matched, truth_of(match.get()));
    if (!matched) return false;
  }
  return true;
}

Result<bool> host_contains(const Resource& resource, PyObject* x) {
  BRV_TRY_ASSIGN(Ref title, containment_title(x));
  BRV_TRY_ASSIGN(Ref name, new_str(*resource.type->name));
  BRV_TRY_ASSIGN(Ref differs, checked(PyObject_RichCompare(title.get(), name.get(), Py_NE)));
  BRV_TRY_ASSIGN(const bool other_name, truth_of(differs.get()));
  if (other_name) return false;
  return host_fields_match(resource, x);
}

int resource_contains_slot(PyObject* self, PyObject* x) {
  return guarded_truth([&]() -> Result<bool> {
    if (!resource_native.is_instance(x)) return host_contains(resource_native.payload(self), x);
    PythonRegex regex;
    return resource_contains(resource_native.payload(self), resource_native.payload(x), regex);
  });
}

PyObject* resource_repr(PyObject* self) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(Ref name,
                   checked(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "__name__")));
    BRV_TRY_ASSIGN(FieldItems items, resource_field_items(resource_native.payload(self)));
    return entity_repr(name.get(), items);
  });
}

// Without arguments the field dict; with any, the package's dump helper with
// the type's name and rules.
template <const char* Method>
PyObject* resource_dump(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(PyObject * keywords, check_call_args(args, kwargs));
    const Resource& value = resource_native.payload(self);
    if (!has_dump_arguments(args, keywords)) return resource_field_dict(value);
    BRV_TRY_ASSIGN(Ref name, new_str(*value.type->name));
    BRV_TRY_ASSIGN(Ref pairs, field_rule_pairs(*value.type));
    BRV_TRY_ASSIGN(Ref method, new_str(Method));
    BRV_TRY_ASSIGN(Ref dict, keywords ? Result<Ref>(Ref::borrow(keywords)) : checked(PyDict_New()));
    return call_compat("dump_resource", {self, name.get(), pairs.get(), method.get(), args, dict.get()});
  });
}

// Three forms: the bare class by reference; an interned type re-interned and
// validated where it is loaded; a private class called with its fields.
Result<Ref> reduce(PyObject* self) {
  const Resource& value = resource_native.payload(self);
  if (value.type == bare_resource_type()) {
    return checked(Py_BuildValue("(O())", reinterpret_cast<PyObject*>(resource_native.type())));
  }
  if (!value.type->interned) {
    BRV_TRY_ASSIGN(Ref fields, resource_field_dict(value));
    return reduce_to_rebuild(reinterpret_cast<PyObject*>(Py_TYPE(self)), std::move(fields));
  }
  BRV_TRY_ASSIGN(Ref rebuild, core_module_attr("_rebuild_resource"));
  BRV_TRY_ASSIGN(Ref name, new_str(*value.type->name));
  BRV_TRY_ASSIGN(Ref pairs, field_rule_pairs(*value.type));
  BRV_TRY_ASSIGN(Ref values, new_str_list(*value.values));
  return checked(Py_BuildValue("(O(OOO))", rebuild.get(), name.get(), pairs.get(), values.get()));
}

PyObject* resource_reduce(PyObject* self, PyObject*) {
  return guarded([&] { return reduce(self); });
}

PyObject* resource_core_schema(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(PyObject * handler, core_schema_handler(args, nargs, kwnames));
    BRV_TRY_ASSIGN(ResourceTypeRef type, resource_type_of_class(reinterpret_cast<PyTypeObject*>(cls)));
    BRV_TRY_ASSIGN(Ref name, new_str(*type->name));
    BRV_TRY_ASSIGN(Ref pairs, field_rule_pairs(*type));
    return call_compat("resource_core_schema", {cls, name.get(), pairs.get(), handler});
  });
}

PyMethodDef core_schema_def() {
  PyMethodDef def = entity_core_schema_def();
  def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(resource_core_schema));
  return def;
}

PyMethodDef kMethods[] = {
    init_subclass_def(),
    get_validators_def(),
    core_schema_def(),
    {"dict", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(resource_dump<kDictMethod>)),
     METH_VARARGS | METH_KEYWORDS,
     BRV_DOC("dict($self, *args, **kwargs)",
             "`{field: value}` in field order (with arguments: pydantic's `dict(...)`).")},
    {"model_dump",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(resource_dump<kModelDumpMethod>)),
     METH_VARARGS | METH_KEYWORDS,
     BRV_DOC("model_dump($self, *args, **kwargs)",
             "Same as `dict()` (with arguments: pydantic's `model_dump(...)`).")},
    {"__reduce__", resource_reduce, METH_NOARGS, kReduceDoc},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kGetters[] = {
    fields_getter_def<ResourceEntity>(
        "A new dict of the field values (`vars(resource)`), as a pydantic model's `__dict__`."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

NativeClassOf<Resource> resource_native({
    "Resource",
    "brevink_auth.entities.resource.Resource",
    true,
    {
        slot(Py_tp_new, resource_new),
        slot(Py_tp_methods, kMethods),
        slot(Py_tp_getset, kGetters),
        slot(Py_tp_richcompare, resource_richcompare),
        slot(Py_tp_hash, resource_hash_slot),
        slot(Py_sq_contains, resource_contains_slot),
        slot(Py_tp_iter, entity_iter<ResourceEntity>),
        slot(Py_tp_repr, resource_repr),
        slot(Py_tp_str, entity_str<ResourceEntity>),
        slot(Py_tp_getattro, resource_getattro),
        slot(Py_tp_setattro, resource_setattro),
        slot(Py_tp_doc, BRV_DOC("Resource($cls, *args, **kwargs)",
                                "`Resource`: the base class of every resource class (and the legacy "
                                "bare model).")),
    },
    Py_TPFLAGS_BASETYPE,
});

Result<Ref> resource_to_host(const Resource& resource) {
  if (resource.type == bare_resource_type()) return wrap(resource_native.type(), Resource(resource));
  BRV_TRY_ASSIGN(PyObject * cls, resource_class(resource.type));
  BRV_TRY_ASSIGN(Ref seed, resource_seed_native.to_host(resource));
  return checked(PyObject_CallOneArg(cls, seed.get()));
}

Result<FieldItems> resource_field_items(const Resource& resource) {
  FieldItems items;
  const std::size_t count = std::min(resource.type->fields.size(), resource.values->size());
  items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    BRV_TRY_ASSIGN(Ref value, new_str(*(*resource.values)[i]));
    items.push_back({resource.type->fields[i].name, std::move(value)});
  }
  return items;
}

Result<Ref> resource_field_dict(const Resource& resource) {
  BRV_TRY_ASSIGN(FieldItems items, resource_field_items(resource));
  return field_dict(items);
}

// Three passes, as the legacy model read them: every field present (or
// given its stand-in) as a str, then every value encodable, then every value
// accepted by its rule.
Conversion<Resource> resource_from_values(const ResourceTypeRef& type, PyObject* values,
                                          const std::optional<SharedText>& absent) {
  std::vector<Ref> found;
  found.reserve(type->fields.size());
  for (const FieldRule& field : type->fields) {
    BRV_TRY_ASSIGN(Ref key, new_str(field.name));
    PyObject* value = PyDict_GetItemWithError(values, key.get());
    if (!value && PyErr_Occurred()) return fetch_error();
    if ((!value && !absent) || (value && !PyUnicode_Check(value))) return std::optional<Resource>();
    found.push_back(Ref::borrow(value));
  }
  std::vector<SharedText> texts;
  texts.reserve(found.size());
  for (const Ref& value : found) {
    if (!value) {
      texts.push_back(*absent);
      continue;
    }
    BRV_TRY_ASSIGN(std::string_view text, utf8_view(value.get()));
    texts.push_back(make_shared_text(text));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!wildcard_accepts(type->fields[i].rule, *texts[i])) return std::optional<Resource>();
  }
  return std::optional<Resource>(new_resource(type, std::move(texts)));
}

Conversion<Resource> resource_from_kwargs(const ResourceTypeRef& type, PyObject* kwargs) {
  if (type->fields.empty()) return std::optional<Resource>(new_resource(type, {}));
  if (!kwargs) return std::optional<Resource>();
  return resource_from_values(type, kwargs, std::nullopt);
}

}  // namespace brevink::py
