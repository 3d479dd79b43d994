// Building roles through the process's role cache: a look-up first, a build
// and an insertion on a miss.
#pragma once

#include <string_view>

#include "engine/base/arg_map.h"
#include "engine/model/definitions.h"
#include "engine/build/engine_caches.h"
#include "engine/base/result.h"
#include "engine/model/role.h"

namespace brevink {

// A value longer than kMaxCachedText bypasses the cache: no look-up, no
// insertion, no counter change.
Result<RoleRef> build_role_cached(EngineCaches& caches, const RoleDefinitionRef& definition,
                                  const ArgMap& keywords);

// The arguments are the signature's values paired with the declared names; a
// role built from keywords holding the same pairs shares the entry.
Result<RoleRef> build_role_from_signature(EngineCaches& caches, const RoleDefinitionRef& definition,
                                          std::string_view signature);

}  // namespace brevink
