#include "engine/model/role.h"

#include "engine/memory/record_tree.h"

namespace brevink {
namespace {

RoleIndex index_permissions(const std::vector<Permission>& permissions) {
  RoleIndex index;
  index.reserve(permissions.size());
  for (std::size_t i = 0; i < permissions.size(); ++i) {
    const std::uint32_t position = i < kPositionOverflow ? static_cast<std::uint32_t>(i) : kPositionOverflow;
    index[std::string_view(*permissions[i].resource_name)].push_back(position);
  }
  return index;
}

}  // namespace

Role::~Role() {
  GrantBlock::release(grant_block_.load(std::memory_order_acquire));
  release_subtrees(sub_roles);
}

const GrantBlock& Role::grant_block() const {
  if (const GrantBlock* block = grant_block_.load(std::memory_order_acquire)) return *block;
  GrantBlock* made = GrantBlock::make(permissions, kPositionOverflow);
  GrantBlock* held = nullptr;
  if (grant_block_.compare_exchange_strong(held, made, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
    return *made;
  }
  GrantBlock::release(made);
  return *held;
}

std::shared_ptr<Role> make_role(SharedText name, ArgMap args, SharedNames arg_list,
                                std::vector<Permission> permissions, std::vector<RoleRef> sub_roles) {
  auto role = std::make_shared<Role>();
  role->index = index_permissions(permissions);
  role->depth = tree_depth(sub_roles);
  role->args = std::move(args);
  role->permissions = std::move(permissions);
  role->sub_roles = std::move(sub_roles);
  role->name = std::move(name);
  role->arg_list = std::move(arg_list);
  return role;
}

}  // namespace brevink
