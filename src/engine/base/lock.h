// The engine's locks: the resource-type registry and each cache hold one, only
// for a look-up, an insertion, a clear or a reading of counters.
//
// std::mutex rather than absl::Mutex: Debian's Abseil is not built with
// ThreadSanitizer annotations, so its Mutex is invisible to `make tsan` and
// every access it guards reads as a race; std::mutex is intercepted. The lock
// is never contended for long, so the two cost the same here.
#pragma once

#include <mutex>

namespace brevink {

using Lock = std::mutex;
using LockGuard = std::lock_guard<std::mutex>;

}  // namespace brevink
