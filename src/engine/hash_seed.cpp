// The process's hash seed, drawn from getrandom once.
#include "engine/hash_seed.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace brevink {
namespace {

constinit SeedOnce process_seed{random_seed};

// Every Linux since 3.17 has getrandom, and before the pool is ready it blocks
// rather than fail; an error other than an interruption means the kernel or a
// sandbox refuses randomness. A guessable seed would silently undo the point
// of keying the hashes, so the process stops instead.
[[noreturn]] void no_randomness(int error) {
  std::fprintf(stderr, "brevink_auth: getrandom failed (errno %d); cannot seed the engine's hashes\n", error);
  std::abort();
}

}  // namespace

std::uint64_t random_seed() {
  std::uint64_t seed = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&seed);
  std::size_t filled = 0;
  while (filled < sizeof seed) {
    const ssize_t got = getrandom(bytes + filled, sizeof seed - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      no_randomness(errno);
    }
    filled += static_cast<std::size_t>(got);
  }
  return seed;
}

std::uint64_t process_hash_seed() { return process_seed.get(); }

}  // namespace brevink
