// The probe module's test entity and its helper functions, added to the module
// at its start, with the probe's own copies of the native classes made.
#pragma once

#include "python/capi/host_error.h"

namespace brevink::py {

Result<void> add_probe_entity(PyObject* module);

}  // namespace brevink::py
