#include "python/entities/entity_hash.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <random>

#include "engine/permission_compare.h"

namespace brevink::py {
namespace {

SipKey draw_key() {
  SipKey key{};
  auto* bytes = reinterpret_cast<unsigned char*>(&key);
  std::size_t filled = 0;
  while (filled < sizeof key) {
    const ssize_t got = getrandom(bytes + filled, sizeof key - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      // Without getrandom (an old kernel or a seccomp filter) the C++ library's
      // own entropy source stands in.
      std::random_device device;
      key.k0 = (std::uint64_t{device()} << 32) | device();
      key.k1 = (std::uint64_t{device()} << 32) | device();
      return key;
    }
  }
  return key;
}

// Drawn on the first hash and kept; the interpreter lock is never released
// while it is drawn, so the static's own once-guard never waits on it.
const SipKey& hash_key() {
  static const SipKey key = draw_key();
  return key;
}

// -1 is the interpreter's error marker for hashes.
Py_hash_t to_host_hash(std::uint64_t hash) {
  const auto value = static_cast<Py_hash_t>(hash);
  return value == -1 ? -2 : value;
}

}  // namespace

Py_hash_t resource_hash(const Resource& resource) { return to_host_hash(resource_keyed_hash(resource, hash_key())); }

Py_hash_t permission_hash(const Permission& permission) {
  return to_host_hash(permission_keyed_hash(permission, hash_key()));
}

}  // namespace brevink::py
