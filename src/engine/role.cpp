#include "engine/role.h"

#include <algorithm>
#include <utility>

#include "engine/record_tree.h"

namespace brevink {
namespace {

// Files each permission's grant under its resource name: the names counted
// first, then each grant placed in its name's range, so the ranges take no
// storage of their own.
void index_permissions(Role& role) {
  const std::vector<Permission>& permissions = role.permissions;
  const std::size_t indexed = std::min<std::size_t>(permissions.size(), kPositionOverflow);
  role.index.reserve(indexed);
  for (std::size_t i = 0; i < indexed; ++i) ++role.index[std::string_view(*permissions[i].resource_name)].count;
  std::uint32_t next = 0;
  for (auto& [name, range] : role.index) {
    range.first = next;
    next += std::exchange(range.count, 0);
  }
  role.grants.resize(indexed);
  std::size_t values = 0;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < indexed; ++i) {
    GrantRange& range = role.index.find(std::string_view(*permissions[i].resource_name))->second;
    const Permission& held = permissions[i];
    role.grants[range.first + range.count++] =
        Grant{held.resource.type.get(), held.actions, static_cast<std::uint32_t>(i), 0,
              static_cast<std::uint32_t>(held.resource.values->size())};
    values += held.resource.values->size();
    for (const SharedText& value : *held.resource.values) bytes += value->size();
  }
  role.grant_values.reserve(values);
  role.grant_text.reserve(bytes);
  for (Grant& grant : role.grants) {
    grant.first_value = static_cast<std::uint32_t>(role.grant_values.size());
    for (const SharedText& value : *permissions[grant.permission].resource.values) {
      const std::size_t at = role.grant_text.size();
      role.grant_text += *value;
      role.grant_values.push_back(classify_role_value(std::string_view(role.grant_text).substr(at)));
    }
  }
}

}  // namespace

Role::~Role() { release_subtrees(sub_roles); }

std::shared_ptr<Role> make_role(SharedText name, ArgMap args, SharedNames arg_list,
                                std::vector<Permission> permissions, std::vector<RoleRef> sub_roles) {
  auto role = std::make_shared<Role>();
  role->depth = tree_depth(sub_roles);
  role->args = std::move(args);
  role->permissions = std::move(permissions);
  index_permissions(*role);
  role->sub_roles = std::move(sub_roles);
  role->name = std::move(name);
  role->arg_list = std::move(arg_list);
  return role;
}

}  // namespace brevink
