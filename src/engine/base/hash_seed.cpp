// The process's hash seed source: eight bytes from getrandom.
#include "engine/base/hash_seed.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace brevink {

std::uint64_t random_seed() {
  std::uint64_t seed = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&seed);
  std::size_t filled = 0;
  while (filled < sizeof seed) {
    const ssize_t got = getrandom(bytes + filled, sizeof seed - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // A sandbox that filters getrandom (ENOSYS, EPERM) still leaves the C++
      // library's source, which reads the kernel's pool another way; it throws
      // rather than hand back a guessable value.
      return (std::uint64_t{std::random_device{}()} << 32) | std::random_device{}();
    }
    filled += static_cast<std::size_t>(got);
  }
  return seed;
}

}  // namespace brevink
