// The permission value and the built role.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/model/action.h"
#include "engine/base/arg_map.h"
#include "engine/model/grant_block.h"
#include "engine/model/resource_type.h"
#include "engine/base/shared_text.h"
#include "engine/base/text_hash.h"

namespace brevink {

struct Permission {
  Resource resource;
  // The name the permission is filed under, which the grant test compares.
  SharedText resource_name;
  ActionSet actions = 0;
};

// Positions past the 32-bit range are stored as this; readers skip positions
// outside the permissions list.
inline constexpr std::uint32_t kPositionOverflow = UINT32_MAX;

// Resource name to the ascending positions in `permissions` of the permissions
// filed under it. Most names occur once or twice in a role, hence the inline
// storage. The keys view the permissions' own resource names.
//
// Built roles file their permissions under their type's name text, and a
// built permission shares that same text when its name is the type's, so
// the look-up's comparison usually settles on the address and never reads the
// held name's bytes (a cache miss on large definitions).
struct SameText {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return a.size() == b.size() && (a.data() == b.data() || a == b);
  }
};
using RoleIndex =
    absl::flat_hash_map<std::string_view, absl::InlinedVector<std::uint32_t, 2>, TextHash, SameText>;

struct Role;
using RoleRef = std::shared_ptr<const Role>;

struct Role {
  Role() = default;
  // The index views texts held by this very record: never copied.
  Role(const Role&) = delete;
  Role& operator=(const Role&) = delete;
  ~Role();

  // Made on the first grant test, by whichever thread gets there first: most
  // built roles are sub-roles that no grant test ever reads.
  const GrantBlock& grant_block() const;

 private:
  // What a grant test reads comes first, beside the shared record's reference
  // counts, so a test loads as few cache lines as it can.
  mutable std::atomic<GrantBlock*> grant_block_{nullptr};

 public:
  RoleIndex index;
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

// Builds the index and the depth; merged is false. The role comes back unshared
// so the role-tree builder can set merged before handing it out.
std::shared_ptr<Role> make_role(SharedText name, ArgMap args, SharedNames arg_list,
                                std::vector<Permission> permissions, std::vector<RoleRef> sub_roles);

}  // namespace brevink
