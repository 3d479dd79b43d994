// The definition records read from the definition files or built from host
// keywords. They are immutable once shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/action.h"
#include "engine/arg_map.h"
#include "engine/resource_type.h"
#include "engine/shared_text.h"

namespace brevink {

struct ResourceDefinition {
  SharedText resource_name;
  // Declaration order, each name once.
  std::vector<FieldRule> args;
  // As given: order and repeats kept, never checked here.
  std::vector<Action> additional_actions;
  ResourceTypeRef resource_type;
  // Whether additional_actions counts as given by the caller (dumps and
  // pickles list it only then).
  bool is_explicit = true;
};

struct PermissionDefinition {
  std::shared_ptr<const ResourceDefinition> resource_definition;
};

// One permission clause of a role definition.
struct PermissionEntry {
  ArgMap args;
  std::shared_ptr<const PermissionDefinition> definition;
  ActionSet actions = 0;
};

struct RoleDefinition;
using RoleDefinitionRef = std::shared_ptr<const RoleDefinition>;

struct RoleDefinition {
  RoleDefinition() = default;
  RoleDefinition(const RoleDefinition&) = delete;
  RoleDefinition& operator=(const RoleDefinition&) = delete;
  ~RoleDefinition();

  std::vector<PermissionEntry> permission_definitions;
  std::vector<RoleDefinitionRef> sub_role_definitions;
  SharedText name;
  // Declared argument names, as given (repeats kept).
  SharedNames args;
  // Whether no name repeats in `args`: only then do a claim entry's values
  // after "/" pair with the names one for one.
  bool distinct_args = true;
  // 1 + the deepest sub-role definition; saturates instead of wrapping.
  std::uint64_t depth = 1;
};

// Collapses repeated argument names (first position, later rule) and interns
// the type. The record comes back unshared so the host constructor can still
// clear is_explicit.
std::shared_ptr<ResourceDefinition> new_resource_definition(std::string_view resource_name,
                                                            std::vector<FieldRule> args,
                                                            std::vector<Action> additional_actions);

// Compares names, additional actions in order and the set of args; the type
// and is_explicit are not compared.
bool resource_definitions_equal(const ResourceDefinition& a, const ResourceDefinition& b);

RoleDefinitionRef new_role_definition(std::string_view name, std::vector<PermissionEntry> entries,
                                      std::vector<std::string> args,
                                      std::vector<RoleDefinitionRef> sub_role_definitions);

}  // namespace brevink
