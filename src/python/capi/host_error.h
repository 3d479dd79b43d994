// Host errors as values: a failed C-API call is turned into an EngineError of
// the host kind, carried up, and raised once at the boundary.
#pragma once

#include <string_view>

#include "engine/base/result.h"
#include "python/capi/py_ref.h"

namespace brevink::py {

// Takes the pending host exception (there must be one; a missing one becomes a
// SystemError) and wraps it, traceback included, in an EngineError.
EngineError fetch_error();

// Wraps an owned exception object.
EngineError host_error(Ref exception);

// An owned object handed to the engine, which carries host values opaquely,
// and the object such a reference holds (borrowed).
HostRef to_host_ref(Ref object);
inline PyObject* host_object(const HostRef& ref) { return static_cast<PyObject*>(ref.get()); }

// A new reference from the C API: null means an exception is pending.
inline Result<Ref> checked(PyObject* new_reference) {
  if (!new_reference) return fetch_error();
  return Ref::steal(new_reference);
}

// A status from the C API: -1 means an exception is pending.
inline Result<void> checked_status(int status) {
  if (status < 0) return fetch_error();
  return {};
}

// The one way the binding raises an exception of its own: the error value
// holding `type(message)` (or `type(argument)`), chained to the exception being
// handled as a `raise` statement chains it, so it carries its __context__ like
// any exception raised in Python. A `type` that is not an exception class, or
// that makes something else, gives the interpreter's TypeError for raising a
// non-exception instead; a failure to make it is that failure's error.
EngineError error_of(PyObject* type, std::string_view message);
EngineError error_of(PyObject* type, PyObject* argument);
// The same with a message formatted as PyUnicode_FromFormat formats it: `%U`
// takes a host str as it is (lone surrogates too), and `%.200s` shortens a
// type name as the interpreter's own messages do.
EngineError format_error(PyObject* type, const char* format, ...);

// The same exception as an object, for a translation that hands it back.
Result<Ref> make_exception(PyObject* type, std::string_view message);
Result<Ref> make_exception(PyObject* type, PyObject* argument);

// The translation of an error kind that carries a resource (the host exception
// to raise, or the error met while making it), which only the layer that knows
// the resource classes can write. Set once, at start-up, before any such error
// is raised.
using ResourceTranslation = Result<Ref> (*)(const EngineError& error);
void set_resource_translations(ResourceTranslation invalid_resource_value,
                               ResourceTranslation invalid_permission);

// Translates an engine error into the host exception it stands for and makes
// it the pending exception. Returns null, for `return raise(...)` in slots.
PyObject* raise(EngineError&& error);

}  // namespace brevink::py
