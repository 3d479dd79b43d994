#include "yaml/roles_file.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/resolve/role_records.h"
#include "engine/resolve/role_resolve.h"
#include "engine/resolve/role_table.h"
#include "yaml/definition_file.h"

namespace brevink {
namespace {

// A pair whose value is not a list is no role: it is skipped unexamined.
// `body` is scratch, reused from role to role.
Result<void> collect_role(const YamlPair& pair, RoleTable& table, std::vector<std::string_view>& body) {
  const auto* items = std::get_if<YamlSequence>(&pair.value->value);
  if (!items) return {};
  const std::string_view* signature = node_text(*pair.key);
  if (!signature) return found_type_error("role signatures must be strings, found ", *pair.key);
  body.clear();
  for (const YamlNode* item : items->items) {
    const std::string_view* clause = node_text(*item);
    if (!clause) {
      return found_type_error("role '" + std::string(*signature) + "': body items must be strings, found ",
                              *item);
    }
    body.push_back(*clause);
  }
  table.insert(*signature, body, SignaturePlace{pair.key->line, pair.key->column});
  return {};
}

// One growth of the table for the whole file, rather than a doubling of the
// list of texts with both copies alive.
void reserve_roles(const YamlMapping& top, RoleTable& table) {
  std::size_t texts = 0;
  std::size_t bytes = 0;
  for (const YamlPair& pair : top.pairs) {
    const auto* items = std::get_if<YamlSequence>(&pair.value->value);
    const std::string_view* signature = node_text(*pair.key);
    if (!items || !signature) continue;
    texts += items->items.size();
    bytes += signature->size();
    for (const YamlNode* item : items->items) {
      if (const std::string_view* clause = node_text(*item)) bytes += clause->size();
    }
  }
  table.reserve(top.pairs.size(), texts, bytes);
}

// Every role of the document into `table`, its format checked throughout.
Result<void> collect_roles(const YamlNode* root, RoleTable& table) {
  BRV_TRY_ASSIGN(const YamlMapping* top, require_top_mapping(root, "roles"));
  reserve_roles(*top, table);
  std::vector<std::string_view> body;
  for (const YamlPair& pair : top->pairs) BRV_TRY(collect_role(pair, table, body));
  return {};
}

// Placed from the table, which kept each signature's place: the tree may be
// gone by the time a role fails.
std::string role_note(const RoleTable& table, std::string_view signature, const FileNameSource& file_name) {
  std::string note = "while loading role '" + std::string(signature) + "'";
  const auto found = table.entries().find(signature);
  if (found == table.entries().end()) return note;
  const SignaturePlace& place = found->second.place;
  note += " (";
  if (const std::string file = file_name ? file_name() : std::string(); !file.empty()) note += file + ", ";
  return note + "line " + std::to_string(place.line) + ", column " + std::to_string(place.column) + ")";
}

Result<RoleDefinitionMap> resolve_roles(RoleTable& table, ResourceLookup& resources,
                                        const FileNameSource& file_name) {
  RoleMemo memo;
  memo.reserve(table.entries().size());
  RoleRecords records(RecordMemory::Arenas);
  RoleDefinitionMap definitions;
  definitions.reserve(table.entries().size());
  for (const auto& [signature, entry] : table.entries()) {
    std::string failing_key;
    Result<RoleDefinitionRef> definition =
        resolve_role_definition(table, signature, resources, memo, records, &failing_key);
    if (!definition) return std::move(definition).error().with_note(role_note(table, failing_key, file_name));
    definitions.insert_or_assign(std::string(role_name_of(signature)), std::move(definition).value());
  }
  return definitions;
}

}  // namespace

Result<RoleDefinitionMap> roles_from_document(const YamlNode* root, ResourceLookup& resources,
                                              const FileNameSource& file_name) {
  RoleTable table;
  BRV_TRY(collect_roles(root, table));
  return resolve_roles(table, resources, file_name);
}

Result<RoleDefinitionMap> roles_from_document(YamlDocument document, ResourceLookup& resources,
                                              const FileNameSource& file_name) {
  RoleTable table;
  BRV_TRY(collect_roles(document.root(), table));
  // The records that follow take the tree's memory as it is freed; the
  // caller trims what is left once the load is done.
  document = YamlDocument(nullptr, nullptr, true);
  return resolve_roles(table, resources, file_name);
}

}  // namespace brevink
