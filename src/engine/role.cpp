#include "engine/role.h"

#include "engine/record_tree.h"

namespace brevink {
namespace {

RoleIndex index_permissions(const std::vector<Permission>& permissions) {
  RoleIndex index;
  for (std::size_t i = 0; i < permissions.size(); ++i) {
    const std::uint32_t position = i < kPositionOverflow ? static_cast<std::uint32_t>(i) : kPositionOverflow;
    index[std::string_view(*permissions[i].resource_name)].push_back(position);
  }
  return index;
}

}  // namespace

Role::~Role() { release_subtrees(sub_roles); }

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
