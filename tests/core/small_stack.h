// Test helper: runs a function on a thread whose stack is deliberately small,
// to show that a release or a walk does not recurse once per level.
#pragma once

#include <pthread.h>

#include <functional>
#include <stdexcept>

namespace brevink::testing {

inline constexpr std::size_t kSmallStack = 256 * 1024;

inline void run_on_small_stack(std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kSmallStack);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  const int failed = pthread_create(&thread, &attr, trampoline, &body);
  pthread_attr_destroy(&attr);
  if (failed) throw std::runtime_error("pthread_create failed");
  pthread_join(thread, nullptr);
}

}  // namespace brevink::testing
