// A one-field entity class built on the shared class protocol alone, so the
// protocol's constructor path, renderings, dumps, pickling and pydantic hooks
// can be tested apart from any real class (its validator is
// `_compat.validate_probe_entity`, which the tests install); the build()
// argument checks; and the resource seeds only the engine otherwise makes.
#include "probe_entity.h"

#include <array>
#include <string>

#include "engine/base/shared_text.h"
#include "python/capi/args.h"
#include "python/capi/static_str.h"
#include "python/capi/text.h"
#include "python/entities/classes.h"
#include "python/entities/protocol.h"
#include "python/entities/resource.h"
#include "python/entities/resource_helpers.h"

namespace brevink::py {
namespace {

StaticStr kName("name");

struct ProbeEntity {
  using Value = SharedText;
  static constexpr const char* kValidator = "validate_probe_entity";
  static constexpr const char* kWhat = "probe entity";

  static Conversion<Value> from_kwargs(PyObject* kwargs) {
    if (!kwargs) return std::optional<Value>();
    BRV_TRY_ASSIGN(PyObject * key, kName.get());
    PyObject* name = PyDict_GetItemWithError(kwargs, key);
    if (!name) {
      if (PyErr_Occurred()) return fetch_error();
      return std::optional<Value>();
    }
    BRV_TRY_ASSIGN(std::optional<std::string> text, extract_str(name));
    if (!text) return std::optional<Value>();
    return std::optional<Value>(make_shared_text(*text));
  }

  static Result<FieldItems> field_items(const Value& value) {
    BRV_TRY_ASSIGN(Ref name, new_str(*value));
    FieldItems items;
    items.push_back({"name", std::move(name)});
    return items;
  }

  static Result<Ref> dump_dict(const Value& value) {
    BRV_TRY_ASSIGN(FieldItems items, field_items(value));
    return field_dict(items);
  }

  static Result<Ref> reduce_kwargs(const Value& value) { return dump_dict(value); }
};

PyObject* probe_repr(PyObject* self) {
  return guarded([&]() -> Result<Ref> {
    BRV_TRY_ASSIGN(FieldItems items, ProbeEntity::field_items(value_of<ProbeEntity>(self)));
    BRV_TRY_ASSIGN(Ref name, new_str("ProbeEntity"));
    return entity_repr(name.get(), items);
  });
}

PyMethodDef kMethods[] = {
    entity_core_schema_def(),      get_validators_def(),      dict_def<ProbeEntity>(),
    model_dump_def<ProbeEntity>(), reduce_def<ProbeEntity>(), {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kGetters[] = {fields_getter_def<ProbeEntity>(), {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(entity_new<ProbeEntity>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<SharedText>)},
    {Py_tp_members, weakref_member<SharedText>},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {Py_tp_repr, reinterpret_cast<void*>(probe_repr)},
    {Py_tp_str, reinterpret_cast<void*>(entity_str<ProbeEntity>)},
    {Py_tp_iter, reinterpret_cast<void*>(entity_iter<ProbeEntity>)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_tp_doc, const_cast<char*>("ProbeEntity(*args, **kwargs)\n--\n\nA test entity.")},
    {0, nullptr},
};

PyType_Spec kSpec = {"_brevink_probe.ProbeEntity", native_basicsize<SharedText>, 0, Py_TPFLAGS_DEFAULT,
                     kSlots};

constexpr std::array<const char*, 4> kBuildParams = {"method", "args", "kwargs", "required"};

PyObject* check_build(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 4> a{};
    BRV_TRY(bind_args({"check_build", kBuildParams, 3}, args, nargs, kwnames, a));
    BRV_TRY_ASSIGN(std::string_view method, utf8_view(a[0]));
    std::string required;
    if (a[3] && a[3] != Py_None) {
      BRV_TRY_ASSIGN(std::string_view text, utf8_view(a[3]));
      required = text;
    }
    PyObject* kwargs = a[2] == Py_None ? nullptr : a[2];
    BRV_TRY(check_build_arguments(std::string(method).c_str(), a[1], kwargs,
                                  required.empty() ? nullptr : required.c_str()));
    return none();
  });
}

PyMethodDef kCheckBuild = fastcall_def("check_build", check_build, nullptr);

// A run-time class called with a seed of its own type, or of another. The
// probe holds its own copy of the binding, hence its own classes: seeds and
// classes of the real module never meet here.
PyObject* construct_from_seed(PyObject*, PyObject* same) {
  return guarded([&]() -> Result<Ref> {
    const FieldRule fields[] = {{"x", Wildcard::Specified}};
    const ResourceTypeRef own = intern_resource_type("seed_a", fields);
    const ResourceTypeRef other = intern_resource_type("seed_b", fields);
    BRV_TRY_ASSIGN(PyObject * cls, resource_class(own));
    // "*" under a specified rule: only a seed can carry it past validation.
    BRV_TRY_ASSIGN(Ref seed, resource_seed_native.to_host(
                                 new_resource(same == Py_True ? own : other, {make_shared_text("*")})));
    return checked(PyObject_CallOneArg(cls, seed.get()));
  });
}

PyMethodDef kConstructFromSeed = {"construct_from_seed", construct_from_seed, METH_O, nullptr};

}  // namespace

Result<void> add_probe_entity(PyObject* module) {
  // The error translation makes resource instances, from this copy's classes.
  BRV_TRY(make_native_classes());
  BRV_TRY_ASSIGN(Ref cls, checked(PyType_FromSpec(&kSpec)));
  BRV_TRY(checked_status(PyModule_AddObjectRef(module, "ProbeEntity", cls.get())));
  for (PyMethodDef* def : {&kCheckBuild, &kConstructFromSeed}) {
    BRV_TRY_ASSIGN(Ref fn, checked(PyCFunction_NewEx(def, module, nullptr)));
    BRV_TRY(checked_status(PyModule_AddObjectRef(module, def->ml_name, fn.get())));
  }
  return {};
}

}  // namespace brevink::py
