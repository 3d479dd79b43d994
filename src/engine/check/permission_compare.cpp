#include "engine/check/permission_compare.h"

#include "engine/check/match.h"

namespace brevink {
namespace {

// Ends the resource name, so that it cannot run into whatever a later change
// might feed after it (0xFF never occurs in UTF-8).
constexpr unsigned char kNameEnd = 0xFF;

}  // namespace

bool same_filed_resource(const Permission& a, const Permission& b) {
  return a.resource.hash == b.resource.hash && a.resource.type == b.resource.type &&
         (a.resource.values == b.resource.values || resource_values_equal(a.resource, b.resource)) &&
         *a.resource_name == *b.resource_name;
}

bool permissions_equal(const Permission& a, const Permission& b) {
  return a.actions == b.actions && same_filed_resource(a, b);
}

Result<bool> permission_grants(const Permission& granting, const Permission& requested, RegexHost& regex) {
  if (!action_set_contains(granting.actions, requested.actions)) return false;
  if (*granting.resource_name != *requested.resource_name) return false;
  return resource_contains(granting.resource, requested.resource, regex);
}

std::uint64_t resource_keyed_hash(const Resource& resource, SipKey key) {
  SipHasher13 hasher(key);
  hasher.write_u64(resource.hash);
  return hasher.finish();
}

std::uint64_t permission_keyed_hash(const Permission& permission, SipKey key) {
  SipHasher13 hasher(key);
  hasher.write_byte(permission.actions);
  hasher.write_u64(permission.resource.hash);
  hasher.write(*permission.resource_name);
  hasher.write_byte(kNameEnd);
  return hasher.finish();
}

}  // namespace brevink
