// Handing the C heap's free pages back after a large load, where the C
// library has a call for it.
#include "engine/memory/heap_release.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace brevink {

void release_free_heap_after(std::size_t loaded_bytes) {
  if (loaded_bytes < kHeapReleaseMinBytes) return;
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace brevink
