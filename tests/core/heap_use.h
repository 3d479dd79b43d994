// Test helper: the bytes the C heap has handed out and not had back, over all
// threads, read from outside the code under test. Under a sanitizer its
// allocator keeps the count; otherwise glibc's mallinfo2 does (blocks in its
// arenas and blocks mapped on their own), where small blocks freed into a
// thread's cache still count as in use, so compare with some slack.
#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BREVINK_TEST_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BREVINK_TEST_SANITIZED_HEAP 1
#endif
#endif

#ifdef BREVINK_TEST_SANITIZED_HEAP
// The sanitizers' allocator interface, declared here: GCC does not install
// its header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace brevink::testing {

// Small blocks a thread's cache may hold freed while mallinfo2 counts them.
inline constexpr std::size_t kHeapSlackBytes = 16 << 10;

inline std::size_t heap_bytes_in_use() {
#ifdef BREVINK_TEST_SANITIZED_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace brevink::testing
