#include "python/entities/entity_hash.h"

#include "engine/base/hash_seed.h"
#include "engine/check/permission_compare.h"

namespace brevink::py {
namespace {

SipKey draw_key() { return SipKey{random_seed(), random_seed()}; }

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

Py_hash_t resource_hash(const Resource& resource) {
  return to_host_hash(resource_keyed_hash(resource, hash_key()));
}

Py_hash_t permission_hash(const Permission& permission) {
  return to_host_hash(permission_keyed_hash(permission, hash_key()));
}

}  // namespace brevink::py
