// The definition records read from the definition files or built from host
// keywords. They are immutable once shared.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/action.h"
#include "engine/base/arg_map.h"
#include "engine/memory/record_arena.h"
#include "engine/model/resource_type.h"
#include "engine/base/shared_text.h"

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

// A permission clause's fixed arguments, shared: the clauses of a roles file
// repeat a few key=value blocks, and most clauses have none, which costs no
// allocation. Reads as the ArgMap it holds.
class EntryArgs {
 public:
  EntryArgs() = default;
  // Implicit, as the map it stands for.
  EntryArgs(ArgMap args);  // NOLINT(google-explicit-constructor)
  explicit EntryArgs(std::shared_ptr<const ArgMap> args) : args_(std::move(args)) {}

  const ArgMap& map() const;
  operator const ArgMap&() const { return map(); }  // NOLINT(google-explicit-constructor)
  ArgMap::const_iterator begin() const { return map().begin(); }
  ArgMap::const_iterator end() const { return map().end(); }
  std::size_t size() const { return args_ ? args_->size() : 0; }
  bool empty() const { return size() == 0; }

 private:
  std::shared_ptr<const ArgMap> args_;
};

// One permission clause of a role definition.
struct PermissionEntry {
  EntryArgs args;
  std::shared_ptr<const PermissionDefinition> definition;
  ActionSet actions = 0;
};

struct RoleDefinition;
using RoleDefinitionRef = std::shared_ptr<const RoleDefinition>;

// Polymorphic so that the records of a roles file keep their lists in their
// role's arena while records built one at a time keep them on the heap.
using PermissionEntries = std::pmr::vector<PermissionEntry>;
using SubRoleDefinitions = std::pmr::vector<RoleDefinitionRef>;

struct RoleDefinition {
  // `memory` holds both lists.
  explicit RoleDefinition(std::pmr::memory_resource* memory = std::pmr::get_default_resource());
  RoleDefinition(const RoleDefinition&) = delete;
  RoleDefinition& operator=(const RoleDefinition&) = delete;
  ~RoleDefinition();

  PermissionEntries permission_definitions;
  SubRoleDefinitions sub_role_definitions;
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

// The same record with its control block, its name and both lists in `arena`
// (on the heap when null); the items are moved from the spans. `args` may be
// shared between records. The record comes back unshared so that its maker can
// still add permission entries in place.
std::shared_ptr<RoleDefinition> new_role_definition(RecordArena* arena, std::string_view name,
                                                    std::span<PermissionEntry> entries, SharedNames args,
                                                    std::span<RoleDefinitionRef> sub_role_definitions);

}  // namespace brevink
