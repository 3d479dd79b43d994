// The grant test's own copy of a built role's permissions: per permission the
// type's identity, the actions and where its classified values start, then the
// values, then their bytes, all in one allocation. The test reads this
// contiguous block instead of chasing each permission's resource, value list
// and shared texts, which on large definitions are all cache misses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/model/action.h"
#include "engine/model/resource_type.h"
#include "engine/model/role_value.h"

namespace brevink {

struct Permission;

struct Grant {
  const ResourceType* type;
  ActionSet actions;
  std::uint32_t first_value;
  std::uint32_t value_count;
};

class GrantBlock {
 public:
  GrantBlock(const GrantBlock&) = delete;
  GrantBlock& operator=(const GrantBlock&) = delete;

  // One grant per permission up to `limit`, in permission order. Released
  // with release().
  static GrantBlock* make(const std::vector<Permission>& permissions, std::size_t limit);
  static void release(GrantBlock* block);

  std::span<const Grant> grants() const { return grants_; }
  const RoleValue* values_of(const Grant& grant) const { return values_.data() + grant.first_value; }

 private:
  GrantBlock() = default;

  std::span<Grant> grants_;
  std::span<RoleValue> values_;
};

}  // namespace brevink
