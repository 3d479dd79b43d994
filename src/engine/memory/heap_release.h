// Giving the C heap's free memory back to the system after a large load. A
// load's scratch (the YAML tree, the tables of signatures) is freed when the
// load ends, but the C library keeps freed heap memory it cannot cut from the
// heap's top, so a process that loads a large file once would keep several
// times the file's size resident for good.
#pragma once

#include <cstddef>

namespace brevink {

// Loads of texts below this size leave too little to be worth a heap walk.
inline constexpr std::size_t kHeapReleaseMinBytes = std::size_t{256} << 10;

// Returns the heap's free pages to the system when `loaded_bytes` reaches
// kHeapReleaseMinBytes; a no-op where the C library offers no such call.
void release_free_heap_after(std::size_t loaded_bytes);

}  // namespace brevink
