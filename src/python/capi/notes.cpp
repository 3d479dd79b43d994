// Notes written straight into the exception's own attribute dict, after
// checking that this is exactly where BaseException.add_note would put them
// and where the traceback display reads them: nothing of the exception's class
// is called on the way.
#include "python/capi/notes.h"

#include "python/capi/host_error.h"
#include "python/capi/py_compat.h"
#include "python/capi/static_str.h"
#include "python/capi/text.h"

namespace brevink::py {
namespace {

StaticStr notes_key("__notes__");
StaticStr add_note_key("add_note");

// Whether a class of `type`'s MRO before `stop` (the whole MRO for null)
// defines `name`.
Result<bool> defined_before(PyTypeObject* type, StaticStr& name, PyObject* stop) {
  BRV_TRY_ASSIGN(PyObject * key, name.get());
  PyObject* mro = type->tp_mro;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
    PyObject* cls = PyTuple_GET_ITEM(mro, i);
    if (cls == stop) return false;
    BRV_TRY_ASSIGN(Ref dict, checked(compat::type_dict(reinterpret_cast<PyTypeObject*>(cls))));
    const int found = PyDict_Contains(dict.get(), key);
    if (found < 0) return fetch_error();
    if (found) return true;
  }
  return false;
}

// Whether notes of `type`'s instances are kept as BaseException keeps them:
// attributes read and set generically, BaseException's own add_note, and no
// __notes__ of a class (a descriptor anywhere in the MRO, a mixin after
// BaseException too, would stand in front of the instance's own).
Result<bool> keeps_plain_notes(PyTypeObject* type) {
  if (type->tp_getattro != PyObject_GenericGetAttr || type->tp_setattro != PyObject_GenericSetAttr ||
      !type->tp_mro || !PyTuple_Check(type->tp_mro)) {
    return false;
  }
  BRV_TRY_ASSIGN(bool own_add_note, defined_before(type, add_note_key, PyExc_BaseException));
  if (own_add_note) return false;
  BRV_TRY_ASSIGN(bool class_notes, defined_before(type, notes_key, nullptr));
  return !class_notes;
}

// Compared only with exact str items, whose comparison runs no code.
bool holds_note(PyObject* notes, PyObject* note) {
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(notes); ++i) {
    PyObject* item = PyList_GET_ITEM(notes, i);
    if (PyUnicode_CheckExact(item) && PyUnicode_Compare(item, note) == 0) return true;
  }
  return false;
}

Result<void> append_note(PyObject* exception, std::string_view note) {
  BRV_TRY_ASSIGN(bool plain, keeps_plain_notes(Py_TYPE(exception)));
  if (!plain) return {};
  BRV_TRY_ASSIGN(Ref attributes, checked(PyObject_GenericGetDict(exception, nullptr)));
  BRV_TRY_ASSIGN(PyObject * key, notes_key.get());
  BRV_TRY_ASSIGN(Ref text, new_str(note));
  PyObject* notes = PyDict_GetItemWithError(attributes.get(), key);
  if (notes) {
    if (!PyList_CheckExact(notes) || holds_note(notes, text.get())) return {};
    return checked_status(PyList_Append(notes, text.get()));
  }
  if (PyErr_Occurred()) return fetch_error();
  BRV_TRY_ASSIGN(Ref fresh, checked(PyList_New(0)));
  BRV_TRY(checked_status(PyList_Append(fresh.get(), text.get())));
  return checked_status(PyDict_SetItem(attributes.get(), key, fresh.get()));
}

}  // namespace

void add_note_quietly(PyObject* exception, std::string_view note) {
  // A failure is taken as an error value and dropped here.
  static_cast<void>(append_note(exception, note));
}

void add_notes_quietly(PyObject* exception, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) add_note_quietly(exception, note);
}

}  // namespace brevink::py
