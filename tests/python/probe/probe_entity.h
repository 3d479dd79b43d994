// The probe module's test entity and its check_build() function, added to
// the module at its start.
#pragma once

#include "python/capi/host_error.h"

namespace brevink::py {

Result<void> add_probe_entity(PyObject* module);

}  // namespace brevink::py
