// The one place where an EngineError becomes a host exception, and the one
// place where the module raises: every exception it makes or re-raises is
// checked and chained here.
#include <array>
#include <cstdarg>
#include <span>

#include "engine/base/quoted_text.h"
#include "yaml/position.h"
#include "python/capi/handles.h"
#include "python/capi/host_error.h"
#include "python/capi/notes.h"
#include "python/capi/py_compat.h"
#include "python/capi/text.h"
#include "python/capi/type_messages.h"

namespace brevink::py {
namespace {

void release_object(void* object) { Py_DECREF(static_cast<PyObject*>(object)); }

// The pending exception, taken; a missing one becomes a SystemError.
Ref take_pending() {
  if (!PyErr_Occurred()) {
    PyErr_SetString(PyExc_SystemError, "brevink_auth: error expected but none was set");
  }
  return Ref::steal(compat::take_exception());
}

// Setting an exception through the interpreter links the exception being
// handled as its __context__ (and breaks cycles), as a `raise` statement does.
// An exception the module makes itself goes through here once, when made, so
// it carries up like any exception caught from the interpreter.
Ref chained(Ref exception) {
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
  return take_pending();
}

Ref not_an_exception() {
  PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
  return take_pending();
}

// The check every exception passes before the module raises it (a caught one
// included, which may wrap any object): as for a `raise` statement, anything
// but an exception instance becomes a TypeError. Handing the interpreter
// anything else as the pending exception breaks its invariants (and crashes it).
Ref raisable(Ref candidate) {
  if (PyExceptionInstance_Check(candidate.get())) return candidate;
  return not_an_exception();
}

// The one place the module calls an exception class (its own choice or a host
// hook such as yaml.YAMLError): what is not an exception class is not called.
Result<Ref> call_exception_class(PyObject* type, std::span<PyObject* const> args) {
  if (!PyExceptionClass_Check(type)) return not_an_exception();
  BRV_TRY_ASSIGN(Ref made, checked(PyObject_Vectorcall(type, args.data(), args.size(), nullptr)));
  if (!PyExceptionInstance_Check(made.get())) return not_an_exception();
  return chained(std::move(made));
}

Result<Ref> no_args_exception(PyObject* type) { return call_exception_class(type, {}); }

Result<Ref> missing_closing_brace(const std::string& permission) {
  BRV_TRY_ASSIGN(Ref first, new_str("Invalid permission string '" + permission + "' "));
  BRV_TRY_ASSIGN(Ref second, new_str("Missing closing brace"));
  const std::array<PyObject*, 2> args = {first.get(), second.get()};
  return call_exception_class(PyExc_ValueError, args);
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

// The translations of the kinds that carry values only a higher layer can
// render; set once, at start-up.
ResourceTranslation resource_value_translation = nullptr;
ResourceTranslation permission_translation = nullptr;

Result<Ref> translated_by(ResourceTranslation translation, const EngineError& error) {
  if (!translation) return make_exception(PyExc_SystemError, "brevink_auth: no translation for this error");
  return translation(error);
}

Result<Ref> translate(EngineError& error) {
  switch (error.kind()) {
    case ErrorKind::InsufficientRights:
      return insufficient_rights();
    case ErrorKind::Value:
      return make_exception(PyExc_ValueError, error.text());
    case ErrorKind::MissingClosingBrace:
      return missing_closing_brace(error.text());
    case ErrorKind::Key:
      return make_exception(PyExc_KeyError, error.text());
    case ErrorKind::Assertion:
      return no_args_exception(PyExc_AssertionError);
    case ErrorKind::Type:
      return make_exception(PyExc_TypeError, type_message_text(error));
    case ErrorKind::Attribute:
      return make_exception(PyExc_AttributeError, error.text());
    case ErrorKind::Recursion:
      return make_exception(PyExc_RecursionError, "maximum recursion depth exceeded");
    case ErrorKind::Unpack:
      return unpack_error(error.texts());
    case ErrorKind::ActionsNotAllowed:
      return actions_not_allowed(error);
    case ErrorKind::InvalidResourceValue:
      return translated_by(resource_value_translation, error);
    case ErrorKind::InvalidPermission:
      return translated_by(permission_translation, error);
    case ErrorKind::Yaml:
      return yaml_error(error);
    case ErrorKind::Regex:
      return make_exception(PyExc_ValueError, error.text());
    case ErrorKind::Host:
      return Ref::steal(static_cast<PyObject*>(error.host_exception().release()));
    case ErrorKind::LegacyFallback:
      return make_exception(PyExc_RuntimeError, "brevink_auth: unexpected host error");
  }
  return make_exception(PyExc_SystemError, "brevink_auth: unknown error kind");
}

// An error raised while translating is the one returned: it is the host's
// exception for that failure, so it wins over the table's. The original
// error's notes go on whichever exception is returned.
Ref to_host_exception(EngineError&& error) {
  Result<Ref> translated = translate(error);
  Ref exception =
      translated ? raisable(std::move(translated).value()) : to_host_exception(std::move(translated).error());
  add_notes_quietly(exception.get(), error.notes());
  return exception;
}

}  // namespace

HostRef to_host_ref(Ref object) { return HostRef(object.release(), release_object); }

EngineError host_error(Ref exception) { return EngineError::host(to_host_ref(std::move(exception))); }

EngineError fetch_error() { return host_error(take_pending()); }

Result<Ref> make_exception(PyObject* type, std::string_view message) {
  BRV_TRY_ASSIGN(Ref text, new_str(message));
  return make_exception(type, text.get());
}

Result<Ref> make_exception(PyObject* type, PyObject* argument) {
  return call_exception_class(type, {&argument, 1});
}

void set_resource_translations(ResourceTranslation invalid_resource_value,
                               ResourceTranslation invalid_permission) {
  resource_value_translation = invalid_resource_value;
  permission_translation = invalid_permission;
}

EngineError error_of(PyObject* type, std::string_view message) {
  Result<Ref> made = make_exception(type, message);
  if (!made) return std::move(made).error();
  return host_error(std::move(made).value());
}

EngineError error_of(PyObject* type, PyObject* argument) {
  Result<Ref> made = make_exception(type, argument);
  if (!made) return std::move(made).error();
  return host_error(std::move(made).value());
}

EngineError format_error(PyObject* type, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  Result<Ref> message = checked(PyUnicode_FromFormatV(format, args));
  va_end(args);
  if (!message) return std::move(message).error();
  return error_of(type, message.value().get());
}

PyObject* raise(EngineError&& error) {
  compat::restore_exception(to_host_exception(std::move(error)).release());
  return nullptr;
}

}  // namespace brevink::py
