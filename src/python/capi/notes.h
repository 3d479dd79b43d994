// Notes on exceptions on their way out (which argument was being converted,
// where in a file a load failed). The exception is often the caller's own,
// raised by a mapping or hook the module called, and it must reach the caller
// unchanged but for the note: so a note is added only where that can neither
// fail nor run the caller's code, and otherwise left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "python/capi/py_ref.h"

namespace brevink::py {

// Appends `note` to the `__notes__` of `exception` as BaseException.add_note
// would, when its class does not change how notes or attributes are kept (no
// add_note, __notes__, attribute hook or setter of its own) and its
// `__notes__` is absent or a plain list. A note it already holds is not added
// again, so an exception raised again on every call does not collect copies.
// Any failure leaves the exception as it was, with no error pending.
void add_note_quietly(PyObject* exception, std::string_view note);

// Each of `notes`, in order.
void add_notes_quietly(PyObject* exception, const std::vector<std::string>& notes);

}  // namespace brevink::py
