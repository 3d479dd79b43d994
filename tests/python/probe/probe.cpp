// Test-only module: raises each engine error kind through the real translation
// and binds arguments through the real binder, so their host-visible behaviour
// can be compared with the interpreter's.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/resource_type.h"
#include "python/capi/args.h"
#include "python/capi/boundary.h"
#include "python/convert/convert.h"
#include "python/functions/functions.h"
#include "python/capi/text.h"
#include "engine/model/definitions.h"
#include "python/entities/native_class.h"
#include "probe_entity.h"

namespace brevink::py {
namespace {

Result<std::vector<std::string>> texts_of(PyObject* seq) {
  std::vector<std::string> out;
  if (!seq) return out;
  BRV_TRY_ASSIGN(Ref fast, checked(PySequence_Fast(seq, "texts must be a sequence")));
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(fast.get()); ++i) {
    BRV_TRY_ASSIGN(std::string_view text, utf8_view(PySequence_Fast_GET_ITEM(fast.get(), i)));
    out.emplace_back(text);
  }
  return out;
}

// The kinds engine_error makes, by the names the tests use. A host error is
// raised through `noted`, which is given the exception itself.
struct KindName {
  const char* name;
  ErrorKind kind;
};

constexpr KindName kKindNames[] = {
    {"InsufficientRights", ErrorKind::InsufficientRights},
    {"Value", ErrorKind::Value},
    {"MissingClosingBrace", ErrorKind::MissingClosingBrace},
    {"Key", ErrorKind::Key},
    {"Assertion", ErrorKind::Assertion},
    {"Type", ErrorKind::Type},
    {"Attribute", ErrorKind::Attribute},
    {"Recursion", ErrorKind::Recursion},
    {"Unpack", ErrorKind::Unpack},
    {"ActionsNotAllowed", ErrorKind::ActionsNotAllowed},
    {"InvalidResourceValue", ErrorKind::InvalidResourceValue},
    {"InvalidPermission", ErrorKind::InvalidPermission},
    {"Yaml", ErrorKind::Yaml},
    {"Regex", ErrorKind::Regex},
    {"LegacyFallback", ErrorKind::LegacyFallback},
};

std::optional<ErrorKind> kind_named(std::string_view name) {
  for (const KindName& entry : kKindNames) {
    if (name == entry.name) return entry.kind;
  }
  return std::nullopt;
}

EngineError make_error(ErrorKind kind, std::string text, std::vector<std::string> texts, unsigned long line,
                       unsigned long column) {
  switch (kind) {
    case ErrorKind::InsufficientRights:
      return EngineError::insufficient_rights();
    case ErrorKind::Value:
      return EngineError::value(std::move(text));
    case ErrorKind::MissingClosingBrace:
      return EngineError::missing_closing_brace(std::move(text));
    case ErrorKind::Key:
      return EngineError::key(std::move(text));
    case ErrorKind::Assertion:
      return EngineError::assertion();
    case ErrorKind::Type:
      return EngineError::type(std::move(text));
    case ErrorKind::Attribute:
      return EngineError::attribute(std::move(text));
    case ErrorKind::Recursion:
      return EngineError::recursion();
    case ErrorKind::Unpack:
      return EngineError::unpack(std::move(texts));
    case ErrorKind::ActionsNotAllowed:
      return EngineError::actions_not_allowed(std::move(texts), std::move(text));
    case ErrorKind::Yaml:
      return EngineError::yaml(std::move(text), line, column);
    case ErrorKind::Regex:
      return EngineError::regex(std::move(text));
    case ErrorKind::InvalidResourceValue: {
      const FieldRule fields[] = {{"org", Wildcard::Wildcard}, {"env", Wildcard::Specified}};
      TextPairs values;
      for (std::size_t i = 0; i + 1 < texts.size(); i += 2) values.emplace_back(texts[i], texts[i + 1]);
      return EngineError::invalid_resource_value(intern_resource_type(text, fields), std::move(values));
    }
    case ErrorKind::InvalidPermission: {
      const FieldRule fields[] = {{"org", Wildcard::Wildcard}, {"env", Wildcard::Specified}};
      Resource resource = new_resource(intern_resource_type("jobs", fields),
                                       {make_shared_text("acme"), make_shared_text("prod")});
      return EngineError::invalid_permission(
          std::move(texts), std::make_shared<const Resource>(std::move(resource)), std::move(text));
    }
    case ErrorKind::LegacyFallback:
      return EngineError::legacy_fallback();
    case ErrorKind::Host:
      break;
  }
  return EngineError::value("probe: no such error kind");
}

constexpr std::array<const char*, 5> kErrorParams = {"kind", "text", "texts", "line", "column"};

PyObject* engine_error(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 5> a{};
    BRV_TRY(bind_args({"engine_error", kErrorParams, 1}, args, nargs, kwnames, a));
    std::string text;
    if (a[1]) {
      BRV_TRY_ASSIGN(std::string_view view, utf8_view(a[1]));
      text = view;
    }
    BRV_TRY_ASSIGN(std::vector<std::string> texts, texts_of(a[2]));
    const unsigned long line = a[3] ? PyLong_AsUnsignedLong(a[3]) : 0;
    const unsigned long column = a[4] ? PyLong_AsUnsignedLong(a[4]) : 0;
    if (PyErr_Occurred()) return fetch_error();
    BRV_TRY_ASSIGN(std::string_view name, text_argument(a[0], "kind"));
    const std::optional<ErrorKind> kind = kind_named(name);
    if (!kind) return EngineError::value("probe: no such error kind");
    return make_error(*kind, std::move(text), std::move(texts), line, column);
  });
}

constexpr std::array<const char*, 2> kNotedParams = {"exception", "name"};

// Raises `exception` as if converting argument `name` had failed with it.
PyObject* noted(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 2> a{};
    BRV_TRY(bind_args({"noted", kNotedParams, 2}, args, nargs, kwnames, a));
    BRV_TRY_ASSIGN(std::string_view name, utf8_view(a[1]));
    return for_argument(host_error(Ref::borrow(a[0])), std::string(name).c_str());
  });
}

// ("value", v) or ("not representable",), as conversions report them.
template <class T, class ToHost>
Result<Ref> outcome(Conversion<T> converted, ToHost&& to_host) {
  if (!converted) return std::move(converted).error();
  if (!converted.value()) return checked(Py_BuildValue("(s)", "not representable"));
  BRV_TRY_ASSIGN(Ref value, to_host(*converted.value()));
  return checked(Py_BuildValue("(sO)", "value", value.get()));
}

Result<Ref> texts_to_host(const std::vector<std::string>& texts) { return new_str_list(texts); }

// The names engine_error takes, as the module attribute `error_kinds`.
Result<void> add_error_kinds(PyObject* module) {
  std::vector<std::string_view> names;
  for (const KindName& entry : kKindNames) names.push_back(entry.name);
  BRV_TRY_ASSIGN(Ref list, new_str_list(names));
  BRV_TRY_ASSIGN(Ref tuple, checked(PyList_AsTuple(list.get())));
  return checked_status(PyModule_AddObjectRef(module, "error_kinds", tuple.get()));
}

Result<Ref> int_to_host(long value) { return checked(PyLong_FromLong(value)); }

constexpr std::array<const char*, 2> kConvertParams = {"kind", "object"};

// Runs one named conversion on `object`.
PyObject* convert(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 2> a{};
    BRV_TRY(bind_args({"convert", kConvertParams, 2}, args, nargs, kwnames, a));
    BRV_TRY_ASSIGN(std::string_view kind, utf8_view(a[0]));
    PyObject* object = a[1];
    if (kind == "str") return outcome(extract_str(object), [](const std::string& t) { return new_str(t); });
    if (kind == "str_list") return outcome(extract_str_list(object), texts_to_host);
    if (kind == "str_map")
      return outcome(extract_str_map(object), [](const ArgMap& m) { return pairs_to_dict(m); });
    if (kind == "actions") {
      return outcome(extract_actions(object), [](ActionSet s) { return actions_to_host_set(s); });
    }
    if (kind == "additional_actions") {
      return outcome(extract_additional_actions(object), [](const std::vector<Action>& actions) {
        std::vector<std::string> names;
        for (Action a : actions) names.emplace_back(kActionNames[static_cast<int>(a)]);
        return new_str_list(names);
      });
    }
    if (kind == "action") {
      BRV_TRY_ASSIGN(int code, action_from_host(object));
      return int_to_host(code);
    }
    BRV_TRY_ASSIGN(int code, wildcard_from_host(object));
    return int_to_host(code);
  });
}

constexpr std::array<const char*, 3> kRequireParams = {"object", "method", "what"};

PyObject* require(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 3> a{};
    BRV_TRY(bind_args({"require", kRequireParams, 3}, args, nargs, kwnames, a));
    BRV_TRY_ASSIGN(std::string_view method, utf8_view(a[1]));
    BRV_TRY_ASSIGN(std::string_view what, utf8_view(a[2]));
    return require_str(a[0], std::string(method).c_str(), std::string(what).c_str());
  });
}

constexpr std::array<const char*, 2> kLookupParams = {"mapping", "key"};

// mapping_get, with a definition-type error for a value that is not a str
// (standing in for the definition classes), to show the message.
PyObject* lookup(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 2> a{};
    BRV_TRY(bind_args({"lookup", kLookupParams, 2}, args, nargs, kwnames, a));
    BRV_TRY_ASSIGN(std::string_view key, utf8_view(a[1]));
    BRV_TRY_ASSIGN(Ref value, mapping_get(a[0], exact_dict(a[0]), key));
    if (!value) return checked(Py_BuildValue("(s)", "absent"));
    if (!PyUnicode_Check(value.get())) {
      return definition_type_error("ROLES", "RoleDefinition", key, Py_TYPE(value.get()));
    }
    return checked(Py_BuildValue("(sO)", "value", value.get()));
  });
}

// The address of the engine record a RoleDefinition or ResourceDefinition of
// the real module holds, so tests can tell a shared record from an equal copy
// (getters make new host objects). The probe has type objects of its own, so
// the module's instances are recognised by their class name.
PyObject* record_id(PyObject*, PyObject* object) {
  return guarded([&]() -> Result<Ref> {
    const std::string_view cls = Py_TYPE(object)->tp_name;
    const void* record = nullptr;
    if (cls == "RoleDefinition") record = payload_of<RoleDefinitionRef>(object).get();
    if (cls == "ResourceDefinition")
      record = payload_of<std::shared_ptr<const ResourceDefinition>>(object).get();
    if (!record) return error_of(PyExc_TypeError, "expected a RoleDefinition or a ResourceDefinition");
    return checked(PyLong_FromVoidPtr(const_cast<void*>(record)));
  });
}

template <std::size_t N>
Result<Ref> bound_tuple(const std::array<PyObject*, N>& bound) {
  BRV_TRY_ASSIGN(Ref tuple, checked(PyTuple_New(N)));
  for (std::size_t i = 0; i < N; ++i) {
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), Py_NewRef(bound[i] ? bound[i] : Py_None));
  }
  return tuple;
}

constexpr std::array<const char*, 2> kTwo = {"a", "b"};
constexpr std::array<const char*, 3> kThree = {"a", "b", "c"};
constexpr std::array<const char*, 1> kOne = {"a"};

template <const char* Name, const auto& Params, std::size_t Required>
PyObject* binder(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, std::size(Params)> bound{};
    BRV_TRY(bind_args({Name, Params, Required}, args, nargs, kwnames, bound));
    return bound_tuple(bound);
  });
}

constexpr char kSigOne[] = "sig_one";
constexpr char kSigTwo[] = "sig_two";
constexpr char kSigOpt[] = "sig_opt";
constexpr char kSigThree[] = "sig_three";
constexpr char kSigOptTwo[] = "sig_opt_two";

PyMethodDef kMethods[] = {
    fastcall_def("engine_error", engine_error, nullptr),
    fastcall_def("noted", noted, nullptr),
    fastcall_def("convert", convert, nullptr),
    fastcall_def("require", require, nullptr),
    fastcall_def("lookup", lookup, nullptr),
    {"record_id", record_id, METH_O, nullptr},
    fastcall_def(kSigOne, binder<kSigOne, kOne, 1>, nullptr),
    fastcall_def(kSigTwo, binder<kSigTwo, kTwo, 2>, nullptr),
    fastcall_def(kSigOpt, binder<kSigOpt, kTwo, 1>, nullptr),
    fastcall_def(kSigThree, binder<kSigThree, kThree, 3>, nullptr),
    fastcall_def(kSigOptTwo, binder<kSigOptTwo, kThree, 1>, nullptr),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kProbe = {
    PyModuleDef_HEAD_INIT, "_brevink_probe", nullptr, -1, kMethods, nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace brevink::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__brevink_probe() {
  brevink::py::Ref module = brevink::py::Ref::steal(PyModule_Create(&brevink::py::kProbe));
  if (!module) return nullptr;
  brevink::Result<void> added = brevink::py::add_probe_entity(module.get());
  if (added) added = brevink::py::add_error_kinds(module.get());
  if (!added) return brevink::py::raise(std::move(added).error());
  return module.release();
}
