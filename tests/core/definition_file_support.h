// Helpers shared by the tests of the definition files and of role resolution:
// compact descriptions of definitions and of engine errors, so that tables of
// cases compare one line each.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/model/action.h"
#include "engine/model/definitions.h"
#include "engine/base/result.h"
#include "yaml/load.h"

namespace brevink::testing {

inline std::string kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Value:
      return "Value";
    case ErrorKind::MissingClosingBrace:
      return "MissingClosingBrace";
    case ErrorKind::Key:
      return "Key";
    case ErrorKind::Type:
      return "Type";
    case ErrorKind::Attribute:
      return "Attribute";
    case ErrorKind::Recursion:
      return "Recursion";
    case ErrorKind::Unpack:
      return "Unpack";
    case ErrorKind::ActionsNotAllowed:
      return "ActionsNotAllowed";
    case ErrorKind::Host:
      return "Host";
    default:
      return "kind " + std::to_string(static_cast<int>(kind));
  }
}

// "Kind: text", with the texts (Unpack parts, offenders) after the text.
inline std::string describe_error(const EngineError& error) {
  std::string out = kind_name(error.kind()) + ":";
  if (!error.text().empty()) out += " " + error.text();
  for (const std::string& text : error.texts()) out += " " + text;
  return out;
}

// "name[args](permissions; sub-roles)", sub-roles described the same way.
inline std::string describe_role(const RoleDefinition& role) {
  std::string out = *role.name + "[";
  for (std::size_t i = 0; i < role.args->size(); ++i) out += (i ? "," : "") + (*role.args)[i];
  out += "](";
  for (std::size_t i = 0; i < role.permission_definitions.size(); ++i) {
    const PermissionEntry& entry = role.permission_definitions[i];
    out += (i ? " " : "") + format_action_set(entry.actions) + ":" +
           *entry.definition->resource_definition->resource_name;
    for (const auto& [name, value] : entry.args) out += "," + name + "=" + *value;
  }
  out += ";";
  for (const RoleDefinitionRef& sub : role.sub_role_definitions) out += " " + describe_role(*sub);
  return out + ")";
}

// The document of `text`, which the test expects the reader to accept.
inline YamlDocument document_of(std::string_view text) {
  Result<YamlDocument> document = load_document(text);
  if (!document.ok()) {
    ADD_FAILURE() << "the reader refused " << text << ": " << document.error().text();
    return YamlDocument(nullptr, nullptr, true);
  }
  return std::move(document).value();
}

// The description of each entry joined by " | ", or the error's.
template <class Map, class Describe>
std::string describe_map_or_error(Result<Map>& result, Describe describe) {
  if (!result.ok()) return describe_error(result.error());
  std::string out;
  for (const auto& [name, definition] : result.value()) {
    if (!out.empty()) out += " | ";
    out += name + " = " + describe(*definition);
  }
  return out;
}

}  // namespace brevink::testing
