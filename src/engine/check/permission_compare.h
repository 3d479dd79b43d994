// Equality, keyed hashes and containment of single permissions and resources,
// as the host classes expose them: all on stored bytes and identity hashes,
// without allocating.
#pragma once

#include <cstdint>

#include "engine/model/engine_host.h"
#include "engine/model/role.h"
#include "engine/base/siphash.h"

namespace brevink {

// Same resource identity hash, type record (identity), values and resource
// name: the key under which a role tree's permissions merge.
bool same_filed_resource(const Permission& a, const Permission& b);

// Same actions on the same filed resource.
bool permissions_equal(const Permission& a, const Permission& b);

// The grant test for one permission: `granting`'s actions include all of
// `requested`'s, the resource names are equal, and the resource contains.
Result<bool> permission_grants(const Permission& granting, const Permission& requested, RegexHost& regex);

// SipHash-1-3 of the resource's identity hash (8 bytes, least significant
// first).
std::uint64_t resource_keyed_hash(const Resource& resource, SipKey key);

// SipHash-1-3 of the action byte, the resource's identity hash and the
// resource name's bytes followed by 0xFF.
std::uint64_t permission_keyed_hash(const Permission& permission, SipKey key);

}  // namespace brevink
