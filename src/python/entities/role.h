// The Role class: a built role over a shared engine record, as token checks,
// role filters and RoleDefinition.build() hand it out.
#pragma once

#include "engine/model/role.h"
#include "python/entities/native_class.h"

namespace brevink::py {

extern NativeClassOf<RoleRef> role_native;

}  // namespace brevink::py
