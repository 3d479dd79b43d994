// Notes added through the exception's own add_note. Its class may keep notes
// any way it likes; what the module guarantees is around the call: the
// exception's raise state is kept, and every failure of the note path is
// dropped there.
#include "python/capi/notes.h"

#include <utility>

#include "python/capi/host_error.h"
#include "python/capi/py_compat.h"
#include "python/capi/static_str.h"
#include "python/capi/text.h"

namespace brevink::py {
namespace {

StaticStr notes_key("__notes__");
StaticStr add_note_key("add_note");

PyBaseExceptionObject* as_base(PyObject* exception) {
  return reinterpret_cast<PyBaseExceptionObject*>(exception);
}

// What the interpreter writes on an exception when code raises or catches it:
// taken before add_note runs and put back after, so that raising or catching
// the exception inside add_note leaves it as the caller's code left it.
class RaiseState {
 public:
  explicit RaiseState(PyObject* exception)
      : traceback_(Ref::steal(PyException_GetTraceback(exception))),
        context_(Ref::steal(PyException_GetContext(exception))),
        cause_(Ref::steal(PyException_GetCause(exception))),
        suppress_context_(as_base(exception)->suppress_context) {}

  // Once. Setting a traceback object or None cannot fail; the setters of the
  // context and the cause take over the references.
  void put_back(PyObject* exception) && {
    static_cast<void>(PyException_SetTraceback(exception, traceback_ ? traceback_.get() : Py_None));
    PyException_SetContext(exception, context_.release());
    PyException_SetCause(exception, cause_.release());
    as_base(exception)->suppress_context = suppress_context_;
  }

 private:
  Ref traceback_;
  Ref context_;
  Ref cause_;
  char suppress_context_;
};

// Only a list's or tuple's own storage is read, and only exact str items are
// compared: nothing of the caller's runs, and a str `__notes__` is not taken
// for a container of notes (which would make the test a substring search).
bool holds_note(PyObject* notes, PyObject* note) {
  if (!PyList_Check(notes) && !PyTuple_Check(notes)) return false;
  PyObject** items = PySequence_Fast_ITEMS(notes);
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(notes); ++i) {
    if (PyUnicode_CheckExact(items[i]) && PyUnicode_Compare(items[i], note) == 0) return true;
  }
  return false;
}

// Absent notes hold nothing; reading them is the usual look-up, which runs
// the class's hooks and properties as `exception.__notes__` would.
Result<bool> already_noted(PyObject* exception, PyObject* note) {
  BRV_TRY_ASSIGN(PyObject * key, notes_key.get());
  PyObject* found = nullptr;
  const int status = compat::optional_attr(exception, key, &found);
  Ref notes = Ref::steal(found);
  if (status < 0) return fetch_error();
  return notes && holds_note(notes.get(), note);
}

Result<void> add_note_once(PyObject* exception, std::string_view note) {
  BRV_TRY_ASSIGN(Ref text, new_str(note));
  // A `__notes__` that cannot be read does not show the note, so add_note is
  // asked all the same.
  if (Result<bool> noted = already_noted(exception, text.get()); noted && noted.value()) return {};
  BRV_TRY_ASSIGN(PyObject * name, add_note_key.get());
  // What add_note returns is not looked at.
  BRV_TRY(checked(PyObject_CallMethodOneArg(exception, name, text.get())));
  return {};
}

}  // namespace

void add_note_quietly(PyObject* exception, std::string_view note) {
  RaiseState kept(exception);
  // A failure comes back as an error value and is dropped here; a call that
  // returned a value yet left an error set is cleared too.
  static_cast<void>(add_note_once(exception, note));
  PyErr_Clear();
  std::move(kept).put_back(exception);
}

void add_notes_quietly(PyObject* exception, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) add_note_quietly(exception, note);
}

}  // namespace brevink::py
