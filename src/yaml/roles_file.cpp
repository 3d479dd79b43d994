#include "yaml/roles_file.h"

#include <string_view>
#include <utility>
#include <vector>

#include "engine/record_arena.h"
#include "engine/role_records.h"
#include "engine/role_resolve.h"
#include "engine/role_table.h"
#include "yaml/definition_file.h"

namespace brevink {
namespace {

// A pair whose value is not a list is no role: it is skipped unexamined.
Result<void> collect_role(const YamlPair& pair, RoleTable& table) {
  const auto* items = std::get_if<YamlSequence>(&pair.value->value);
  if (!items) return {};
  const std::string_view* signature = node_text(*pair.key);
  if (!signature) return found_type_error("role signatures must be strings, found ", *pair.key);
  RoleTableEntry entry;
  entry.body.reserve(items->items.size());
  for (const YamlNode* item : items->items) {
    const std::string_view* clause = node_text(*item);
    if (!clause) {
      return found_type_error("role '" + std::string(*signature) + "': body items must be strings, found ",
                              *item);
    }
    entry.body.push_back(*clause);
  }
  table.insert(*signature, std::move(entry));
  return {};
}

}  // namespace

Result<RoleDefinitionMap> roles_from_document(const YamlNode* root, ResourceLookup& resources) {
  BRV_TRY_ASSIGN(const YamlMapping* top, require_top_mapping(root, "roles"));
  RoleTable table;
  for (const YamlPair& pair : top->pairs) BRV_TRY(collect_role(pair, table));
  RoleMemo memo;
  memo.reserve(table.entries().size());
  RecordArenaRef arena;
  RoleRecords records(*arena);
  RoleDefinitionMap definitions;
  definitions.reserve(table.entries().size());
  for (const auto& [signature, entry] : table.entries()) {
    BRV_TRY_ASSIGN(RoleDefinitionRef definition, resolve_role_definition(table, signature, resources, memo, records));
    definitions.insert_or_assign(std::string(role_name_of(signature)), std::move(definition));
  }
  return definitions;
}

}  // namespace brevink
