// Host objects the module reaches again and again, each made once, on first
// use, and kept for the life of the process.
#pragma once

#include "python/capi/host_error.h"

namespace brevink::py {

// brevink_auth.entities._compat (borrowed).
Result<PyObject*> compat_module();
// re.fullmatch (borrowed).
Result<PyObject*> re_fullmatch();
// brevink_auth.exceptions.InsufficientRightsException (borrowed).
Result<PyObject*> insufficient_rights_class();

// The package enums' members in engine order (borrowed lists). Making them runs
// the enum mirror check; a failed check leaves them unmade.
Result<PyObject*> action_members();
Result<PyObject*> wildcard_members();

// Imports `module` and reads its attribute `attr`.
Result<Ref> import_attr(const char* module, const char* attr);

// Calls `name` of the helper module with positional arguments.
Result<Ref> call_compat(const char* name, std::initializer_list<PyObject*> args);

}  // namespace brevink::py
