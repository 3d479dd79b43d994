#include "engine/model/definitions.h"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <iterator>

#include "engine/memory/record_tree.h"

namespace brevink {
namespace {

using FieldViews = absl::InlinedVector<FieldRuleView, 8>;

FieldViews sorted_views(const std::vector<FieldRule>& args) {
  FieldViews views;
  views.reserve(args.size());
  for (const FieldRule& arg : args) views.push_back(FieldRuleView{arg.name, arg.rule});
  std::sort(views.begin(), views.end(),
            [](const FieldRuleView& a, const FieldRuleView& b) { return a.name < b.name; });
  return views;
}

// Names are unique within a definition, so equal sorted lists mean equal sets.
bool same_field_set(const std::vector<FieldRule>& a, const std::vector<FieldRule>& b) {
  return sorted_views(a) == sorted_views(b);
}

std::vector<FieldRule> collapse_repeated_names(std::vector<FieldRule> args) {
  const CollectedFieldRules collected = collect_field_rules(args);
  if (collected.size() == args.size()) return args;
  return owned_field_rules(collected);
}

template <class Names>
bool names_distinct(const Names& names) {
  std::vector<std::string_view> sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// One allocation of the exact size, in the list's own memory.
template <class List, class Items>
void move_into(List& list, Items& items) {
  list.reserve(items.size());
  list.insert(list.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

}  // namespace

EntryArgs::EntryArgs(ArgMap args) {
  if (!args.empty()) args_ = std::make_shared<const ArgMap>(std::move(args));
}

const ArgMap& EntryArgs::map() const {
  static const ArgMap kNoArgs;
  return args_ ? *args_ : kNoArgs;
}

RoleDefinition::RoleDefinition(std::pmr::memory_resource* memory)
    : permission_definitions(memory), sub_role_definitions(memory) {}

RoleDefinition::~RoleDefinition() { release_subtrees(sub_role_definitions); }

std::shared_ptr<ResourceDefinition> new_resource_definition(std::string_view resource_name,
                                                            std::vector<FieldRule> args,
                                                            std::vector<Action> additional_actions) {
  auto definition = std::make_shared<ResourceDefinition>();
  definition->args = collapse_repeated_names(std::move(args));
  definition->resource_type = intern_collected_resource_type(resource_name, definition->args);
  definition->resource_name = make_shared_text(resource_name);
  definition->additional_actions = std::move(additional_actions);
  definition->is_explicit = true;
  return definition;
}

bool resource_definitions_equal(const ResourceDefinition& a, const ResourceDefinition& b) {
  if (&a == &b) return true;
  return *a.resource_name == *b.resource_name && a.additional_actions == b.additional_actions &&
         a.args.size() == b.args.size() && same_field_set(a.args, b.args);
}

RoleDefinitionRef new_role_definition(std::string_view name, std::vector<PermissionEntry> entries,
                                      std::vector<std::string> args,
                                      std::vector<RoleDefinitionRef> sub_role_definitions) {
  return new_role_definition(nullptr, name, entries, make_shared_names(std::move(args)),
                             sub_role_definitions);
}

std::shared_ptr<RoleDefinition> new_role_definition(RecordArena* arena, std::string_view name,
                                                    std::span<PermissionEntry> entries, SharedNames args,
                                                    std::span<RoleDefinitionRef> sub_role_definitions) {
  std::shared_ptr<RoleDefinition> definition;
  if (arena) {
    definition = std::allocate_shared<RoleDefinition>(ArenaAllocator<RoleDefinition>(*arena), arena);
    definition->name = std::allocate_shared<const std::string>(ArenaAllocator<std::string>(*arena), name);
  } else {
    definition = std::make_shared<RoleDefinition>();
    definition->name = make_shared_text(name);
  }
  definition->depth = tree_depth(sub_role_definitions);
  move_into(definition->permission_definitions, entries);
  move_into(definition->sub_role_definitions, sub_role_definitions);
  definition->distinct_args = names_distinct(*args);
  definition->args = std::move(args);
  return definition;
}

}  // namespace brevink
