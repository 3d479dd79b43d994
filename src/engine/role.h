// The permission value and the built role.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/action.h"
#include "engine/arg_map.h"
#include "engine/resource_type.h"
#include "engine/role_value.h"
#include "engine/shared_text.h"
#include "engine/text_hash.h"

namespace brevink {

struct Permission {
  Resource resource;
  // The name the permission is filed under, which the grant test compares.
  SharedText resource_name;
  ActionSet actions = 0;
};

// Permissions past the 32-bit range of positions are left out of the grant
// test's records.
inline constexpr std::uint32_t kPositionOverflow = UINT32_MAX;

// One held permission as the grant test reads it: the type's identity, the
// actions and where its classified values start, side by side in one array per
// role, so a test walks contiguous records instead of the permission records.
struct Grant {
  const ResourceType* type;
  ActionSet actions;
  // Its position in `permissions`.
  std::uint32_t permission;
  std::uint32_t first_value;
  std::uint32_t value_count;
};

// The grants filed under one resource name: `count` records from `first`, in
// ascending permission order.
struct GrantRange {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// Resource name to its grants. The keys view the permissions' own resource
// names.
using RoleIndex = absl::flat_hash_map<std::string_view, GrantRange, TextHash, std::equal_to<>>;

struct Role;
using RoleRef = std::shared_ptr<const Role>;

struct Role {
  Role() = default;
  // The index views texts held by this very record: never copied.
  Role(const Role&) = delete;
  Role& operator=(const Role&) = delete;
  ~Role();

  // What the grant test reads comes first, beside the shared record's
  // reference counts, so a test loads as few cache lines as it can.
  RoleIndex index;
  std::vector<Grant> grants;
  // Each grant's values in its type's field order, viewing `grant_text`.
  std::vector<RoleValue> grant_values;
  // The values' bytes side by side, so a test does not visit each value's
  // own shared text. Sized once, never grown: the views stay valid.
  std::string grant_text;
  ArgMap args;
  std::vector<Permission> permissions;
  std::vector<RoleRef> sub_roles;
  SharedText name;
  // The definition's declared argument names.
  SharedNames arg_list;
  std::uint64_t depth = 1;
  // True when `permissions` already holds every sub-role's permissions, so a
  // walk over the whole tree need not descend.
  bool merged = false;
};

// Builds the index, the grants and the depth; merged is false. The role comes back unshared
// so the role-tree builder can set merged before handing it out.
std::shared_ptr<Role> make_role(SharedText name, ArgMap args, SharedNames arg_list,
                                std::vector<Permission> permissions, std::vector<RoleRef> sub_roles);

}  // namespace brevink
