// The hashes of Resource and Permission instances: SipHash-1-3 over the stored
// identity hash (and, for a permission, its actions and resource name), keyed
// with a pair of random keys drawn once per process.
#pragma once

#include "engine/model/resource_type.h"
#include "engine/model/role.h"
#include "python/capi/py_ref.h"

namespace brevink::py {

Py_hash_t resource_hash(const Resource& resource);
Py_hash_t permission_hash(const Permission& permission);

}  // namespace brevink::py
