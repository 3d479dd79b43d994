// The one place where an EngineError becomes a host exception.
#include "engine/py_repr.h"
#include "yaml/position.h"
#include "python/capi/handles.h"
#include "python/capi/host_error.h"
#include "python/capi/resource_errors.h"
#include "python/convert/text.h"

namespace brevink::py {
namespace {

void release_object(void* object) { Py_DECREF(static_cast<PyObject*>(object)); }


Result<Ref> no_args_exception(PyObject* type) { return checked(PyObject_CallNoArgs(type)); }

Result<Ref> missing_closing_brace(const std::string& permission) {
  BRV_TRY_ASSIGN(Ref first, new_str("Invalid permission string '" + permission + "' "));
  BRV_TRY_ASSIGN(Ref second, new_str("Missing closing brace"));
  return checked(PyObject_CallFunctionObjArgs(PyExc_ValueError, first.get(), second.get(), nullptr));
}

Result<Ref> unpack_error(const std::vector<std::string>& parts) {
  BRV_TRY_ASSIGN(Ref list, new_str_list(parts));
  BRV_TRY_ASSIGN(Ref returned, call_compat("unpack_pair", {list.get()}));
  return make_exception(PyExc_ValueError, "too many values to unpack (expected 2)");
}

Result<Ref> insufficient_rights() {
  BRV_TRY_ASSIGN(PyObject * cls, insufficient_rights_class());
  return no_args_exception(cls);
}

Result<Ref> actions_not_allowed(const EngineError& error) {
  BRV_TRY_ASSIGN(Ref list, new_str_list(error.texts()));
  BRV_TRY_ASSIGN(Ref repr, checked(PyObject_Repr(list.get())));
  BRV_TRY_ASSIGN(std::string_view repr_text, utf8_view(repr.get()));
  return make_exception(PyExc_ValueError, "Actions " + std::string(repr_text) +
                                            " not allowed for resource '" + error.text() + "'");
}

// PyYAML's error class when it can be had, else ValueError with the same text.
Result<Ref> yaml_error(const EngineError& error) {
  const std::string text = with_position(error.text(), error.line(), error.column());
  Result<Ref> cls = import_attr("yaml", "YAMLError");
  if (!cls || !PyType_Check(cls.value().get())) return make_exception(PyExc_ValueError, text);
  return make_exception(cls.value().get(), text);
}

Result<Ref> translate(EngineError& error) {
  switch (error.kind()) {
    case ErrorKind::InsufficientRights: return insufficient_rights();
    case ErrorKind::Value: return make_exception(PyExc_ValueError, error.text());
    case ErrorKind::MissingClosingBrace: return missing_closing_brace(error.text());
    case ErrorKind::Key: return make_exception(PyExc_KeyError, error.text());
    case ErrorKind::Assertion: return no_args_exception(PyExc_AssertionError);
    case ErrorKind::Type: return make_exception(PyExc_TypeError, error.text());
    case ErrorKind::Attribute: return make_exception(PyExc_AttributeError, error.text());
    case ErrorKind::Recursion:
      return make_exception(PyExc_RecursionError, "maximum recursion depth exceeded");
    case ErrorKind::Unpack: return unpack_error(error.texts());
    case ErrorKind::ActionsNotAllowed: return actions_not_allowed(error);
    case ErrorKind::InvalidResourceValue: return invalid_resource_value(error);
    case ErrorKind::InvalidPermission: return invalid_permission(error);
    case ErrorKind::Yaml: return yaml_error(error);
    case ErrorKind::Regex: return make_exception(PyExc_ValueError, error.text());
    case ErrorKind::Host: return Ref::steal(static_cast<PyObject*>(error.host_exception().release()));
    case ErrorKind::LegacyFallback:
      return make_exception(PyExc_RuntimeError, "brevink_auth: unexpected host error");
  }
  return make_exception(PyExc_SystemError, "brevink_auth: unknown error kind");
}

Result<void> add_notes(PyObject* exception, const std::vector<std::string>& notes) {
  for (const auto& note : notes) {
    BRV_TRY_ASSIGN(Ref text, new_str(note));
    BRV_TRY(checked(PyObject_CallMethod(exception, "add_note", "O", text.get())));
  }
  return {};
}

// An error raised while translating is the one returned: it is the host's
// exception for that failure, so it wins over the table's.
Ref to_host_exception(EngineError&& error) {
  Result<Ref> translated = translate(error);
  if (!translated) return to_host_exception(std::move(translated).error());
  Ref exception = std::move(translated).value();
  if (Result<void> noted = add_notes(exception.get(), error.notes()); !noted) {
    return to_host_exception(std::move(noted).error());
  }
  return exception;
}

}  // namespace

EngineError host_error(Ref exception) {
  return EngineError::host(HostRef(exception.release(), release_object));
}

EngineError fetch_error() {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (!type) {
    PyErr_SetString(PyExc_SystemError, "brevink_auth: error expected but none was set");
    PyErr_Fetch(&type, &value, &traceback);
  }
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return host_error(Ref::steal(value));
}

Result<Ref> make_exception(PyObject* type, std::string_view message) {
  BRV_TRY_ASSIGN(Ref text, new_str(message));
  return checked(PyObject_CallOneArg(type, text.get()));
}

void restore(Ref exception) {
  PyObject* value = exception.release();
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(value))), value,
                PyException_GetTraceback(value));
}

PyObject* raise(EngineError&& error) {
  restore(to_host_exception(std::move(error)));
  return nullptr;
}

}  // namespace brevink::py
