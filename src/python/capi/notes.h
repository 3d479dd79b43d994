// Notes on exceptions on their way out (which argument was being converted,
// where in a file a load failed). The exception is often the caller's own,
// raised by a mapping or hook the module called: the note goes through the
// exception's own add_note, as Python code adding it would, and the note is
// the only thing the module adds. A failure to add one never replaces or
// chains onto the exception it was meant for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "python/capi/py_ref.h"

namespace brevink::py {

// Calls `exception.add_note(note)`, the method looked up on the object as
// Python looks it up, unless the exception's `__notes__` already holds `note`:
// an object raised again on every call does not collect copies. Only a list
// or tuple `__notes__` (subclasses included) is searched, and only its exact
// str items are compared; any other `__notes__` (a str among them), or one
// that cannot be read, holds no note.
//
// `exception` is held by the caller, not pending, and no error is pending on
// entry. Whatever the look-ups and the call do, `exception` remains the one to
// raise: their failures are dropped, KeyboardInterrupt and MemoryError
// included (the caller's exception is already on its way out and is the one
// reported), no error is pending on return, and the exception's traceback,
// __context__, __cause__ and __suppress_context__ are put back as they were
// (add_note's own code may raise or catch the exception it is given, and the
// interpreter writes those when it does). What add_note itself writes on the
// exception is its class's business.
void add_note_quietly(PyObject* exception, std::string_view note);

// Each of `notes`, in order.
void add_notes_quietly(PyObject* exception, const std::vector<std::string>& notes);

}  // namespace brevink::py
