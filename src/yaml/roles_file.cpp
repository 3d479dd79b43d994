#include "yaml/roles_file.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The key node of the role entry `signature`: the one list-valued pair the
// table took it from (the reader has merged repeated keys).
const YamlNode* role_key_node(const YamlMapping& top, std::string_view signature) {
  for (const YamlPair& pair : top.pairs) {
    const std::string_view* text = node_text(*pair.key);
    if (text && *text == signature && std::holds_alternative<YamlSequence>(pair.value->value)) return pair.key;
  }
  return nullptr;
}

std::string role_note(const YamlMapping& top, std::string_view signature, std::string_view file_name) {
  std::string note = "while loading role '" + std::string(signature) + "'";
  const YamlNode* key = role_key_node(top, signature);
  if (!key) return note;
  note += " (";
  if (!file_name.empty()) note += std::string(file_name) + ", ";
  return note + "line " + std::to_string(key->line) + ", column " + std::to_string(key->column) + ")";
}

}  // namespace

Result<RoleDefinitionMap> roles_from_document(const YamlNode* root, ResourceLookup& resources,
                                              const FileNameSource& file_name) {
  BRV_TRY_ASSIGN(const YamlMapping* top, require_top_mapping(root, "roles"));
  RoleTable table;
  for (const YamlPair& pair : top->pairs) BRV_TRY(collect_role(pair, table));
  RoleMemo memo;
  memo.reserve(table.entries().size());
  RoleDefinitionMap definitions;
  definitions.reserve(table.entries().size());
  for (const auto& [signature, entry] : table.entries()) {
    std::string failing_key;
    Result<RoleDefinitionRef> definition = resolve_role_definition(table, signature, resources, memo, &failing_key);
    if (!definition) {
      const std::string file = file_name ? file_name() : std::string();
      return std::move(definition).error().with_note(role_note(*top, failing_key, file));
    }
    definitions.insert_or_assign(std::string(role_name_of(signature)), std::move(definition).value());
  }
  return definitions;
}

}  // namespace brevink
