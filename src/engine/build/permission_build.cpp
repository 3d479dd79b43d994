#include "engine/build/permission_build.h"

#include <string>
#include <vector>

#include "engine/model/action.h"
#include "engine/base/limits.h"
#include "engine/model/parse.h"
#include "engine/base/saturating.h"

namespace brevink {
namespace {

// One shared text for every argument written "None".
const SharedText& null_resource_arg() {
  static const SharedText* const text = new SharedText(make_shared_text(kNullResourceArg));
  return *text;
}

SharedText argument_value(std::string_view text) {
  return text == "None" ? null_resource_arg() : make_shared_text(text);
}

// Positional values paired with the definition's argument names, the
// key=value block laid over them, and "None" read as "null". An empty argument
// text holds no values.
ArgMap permission_keywords(const ResourceDefinition& definition, const PermissionClauseView& clause) {
  ArgMap keywords;
  if (!clause.resource_args_text.empty()) {
    Pieces values(clause.resource_args_text, ',');
    std::string_view value;
    for (std::size_t i = 0; i < definition.args.size() && values.next(value); ++i) {
      keywords.insert_or_assign(definition.args[i].name, argument_value(value));
    }
  }
  for (const auto& [name, value] : clause.args)
    keywords.insert_or_assign(std::string(name), argument_value(value));
  return keywords;
}

Result<Resource> permission_resource(const ResourceDefinition& definition, const ArgMap& keywords) {
  const ResourceTypeRef& type = definition.resource_type;
  std::vector<SharedText> values;
  values.reserve(type->fields.size());
  for (const FieldRule& field : type->fields) {
    const auto found = keywords.find(field.name);
    if (found == keywords.end() || !wildcard_accepts(field.rule, *found->second)) {
      TextPairs pairs;
      pairs.reserve(keywords.size());
      for (const auto& [name, value] : keywords) pairs.emplace_back(name, *value);
      return EngineError::invalid_resource_value(type, std::move(pairs));
    }
    values.push_back(found->second);
  }
  return new_resource(type, std::move(values));
}

// An empty actions text holds no names and gives the empty set.
Result<ActionSet> permission_actions(const PermissionClauseView& clause, const Resource& resource) {
  if (clause.actions_text.empty()) return ActionSet{0};
  ActionSet set = 0;
  bool all_known = true;
  Pieces names(clause.actions_text, '+');
  for (std::string_view name; names.next(name);) {
    const std::optional<Action> action = action_from_name(name);
    if (action) {
      set |= action_bit(*action);
    } else {
      all_known = false;
    }
  }
  if (all_known) return set;
  // Only a non-empty text gets here, so distinct_pieces' one empty piece for an
  // empty text never shows.
  return EngineError::invalid_permission(distinct_pieces(clause.actions_text, '+'),
                                         std::make_shared<const Resource>(resource),
                                         std::string(clause.resource_name));
}

// The entry's own share of its cost: the text, the values, and the resource
// name unless it is the definition's shared one.
std::uint64_t permission_cost(std::string_view text, const Permission& permission, bool shares_name) {
  const auto& values = *permission.resource.values;
  std::uint64_t cost = sat_add(kPermissionEntryCost, text.size());
  cost = sat_add(cost, sat_mul(kResourceValueCost, values.size()));
  for (const SharedText& value : values) cost = sat_add(cost, sat_add(value->size(), kSharedTextCost));
  if (!shares_name) cost = sat_add(cost, sat_add(permission.resource_name->size(), kSharedTextCost));
  return cost;
}

struct Built {
  Permission permission;
  std::shared_ptr<const ResourceDefinition> definition;
  bool shares_name = false;
};

Result<Built> build_permission(ResourceLookup& resources, std::string_view text) {
  BRV_TRY_ASSIGN(const PermissionClauseView clause, read_permission_clause(text));
  BRV_TRY_ASSIGN(std::shared_ptr<const ResourceDefinition> definition,
                 resources.lookup_resource_definition(clause.resource_name));
  if (!definition) return EngineError::insufficient_rights();
  const ArgMap keywords = permission_keywords(*definition, clause);
  BRV_TRY_ASSIGN(Resource resource, permission_resource(*definition, keywords));
  BRV_TRY_ASSIGN(const ActionSet actions, permission_actions(clause, resource));
  const bool shares_name = *definition->resource_name == clause.resource_name;
  // The type's own name text when the names agree: the text built roles file
  // their permissions under, which the grant test then matches by address.
  const SharedText& type_name = definition->resource_type->name;
  SharedText name = *type_name == clause.resource_name ? type_name
                    : shares_name                      ? definition->resource_name
                                                       : make_shared_text(clause.resource_name);
  return Built{Permission{std::move(resource), std::move(name), actions}, std::move(definition), shares_name};
}

using PermissionRef = std::shared_ptr<const PermissionCacheValue>;

// The cached record while the caller's resources still hold the record it was
// built against; nothing when the entry is missing or stale.
Result<PermissionRef> cached_permission(PermissionCache& cache, ResourceLookup& resources,
                                        std::string_view text) {
  std::optional<PermissionRef> hit = cache.get(text);
  if (!hit) return PermissionRef();
  BRV_TRY_ASSIGN(const std::shared_ptr<const ResourceDefinition> current,
                 resources.lookup_resource_definition(*(*hit)->permission.resource_name));
  if (current != (*hit)->definition) return PermissionRef();
  return std::move(*hit);
}

}  // namespace

Result<PermissionRef> build_permission_shared(EngineCaches& caches, ResourceLookup& resources,
                                              std::string_view text) {
  const bool cacheable = text.size() <= kMaxCachedText;
  if (cacheable) {
    BRV_TRY_ASSIGN(PermissionRef cached, cached_permission(caches.permissions, resources, text));
    if (cached) return cached;
  }
  BRV_TRY_ASSIGN(Built built, build_permission(resources, text));
  auto record = std::make_shared<const PermissionCacheValue>(
      PermissionCacheValue{std::move(built.definition), std::move(built.permission)});
  if (cacheable) {
    caches.permissions.put(std::string(text), record,
                           permission_cost(text, record->permission, built.shares_name));
  }
  return record;
}

Result<Permission> build_permission_cached(EngineCaches& caches, ResourceLookup& resources,
                                           std::string_view text) {
  BRV_TRY_ASSIGN(const PermissionRef record, build_permission_shared(caches, resources, text));
  return record->permission;
}

}  // namespace brevink
