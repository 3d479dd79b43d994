// Translation of the two error kinds that carry a resource: the package's
// validators raise their own errors for them. The error translation of the
// C-API layer reaches them through the hooks the class start-up sets.
#pragma once

#include "python/capi/host_error.h"

namespace brevink::py {

Result<Ref> invalid_resource_value(const EngineError& error);
Result<Ref> invalid_permission(const EngineError& error);

}  // namespace brevink::py
