// Whether the installed pydantic is version 2 or later: the native dumps
// follow what that version's models would give. Read once, on the first dump
// that needs it; an unreadable version leaves it unread for the next try.
#pragma once

#include "python/capi/host_error.h"

namespace brevink::py {

Result<bool> pydantic_v2();

}  // namespace brevink::py
