// Building a permission from a permission string against the caller's
// resources, through the process's permission cache.
#pragma once

#include <string_view>

#include "engine/build/engine_caches.h"
#include "engine/model/engine_host.h"
#include "engine/base/result.h"
#include "engine/model/role.h"

namespace brevink {

// A cached permission is used only while `resources` still holds the very
// record it was built against. Texts over kMaxCachedText bytes bypass the
// cache. The actions are not compared with those the resource allows.
Result<Permission> build_permission_cached(EngineCaches& caches, ResourceLookup& resources,
                                           std::string_view text);

// The same, handing out the cache's own record: a hit copies one reference
// instead of the permission's.
Result<std::shared_ptr<const PermissionCacheValue>> build_permission_shared(EngineCaches& caches,
                                                                            ResourceLookup& resources,
                                                                            std::string_view text);

}  // namespace brevink
