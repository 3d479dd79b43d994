#include "yaml/definition_file.h"

#include "yaml/position.h"

namespace brevink {

std::string_view yaml_type_name(const YamlValue& value) {
  switch (static_cast<YamlKind>(value.index())) {
    case YamlKind::Str:
      return "str";
    case YamlKind::Null:
      return "NoneType";
    case YamlKind::Bool:
      return "bool";
    case YamlKind::Int:
      return "int";
    case YamlKind::Float:
      return "float";
    case YamlKind::Timestamp:
      return std::get<YamlTimestamp>(value).zone == YamlZone::DateOnly ? "date" : "datetime";
    case YamlKind::Sequence:
      return "list";
    case YamlKind::Mapping:
      return "dict";
  }
  return "object";
}

std::string message_at_node(std::string_view message, const YamlNode& node) {
  return with_position(message, node.line, node.column);
}

EngineError type_error_at_node(std::string_view message, const YamlNode& node) {
  return EngineError::type(message_at_node(message, node));
}

EngineError found_type_error(std::string message, const YamlNode& node) {
  message += yaml_type_name(node.value);
  return type_error_at_node(message, node);
}

EngineError value_error_at_node(std::string_view message, const YamlNode& node) {
  return EngineError::value(message_at_node(message, node));
}

Result<const YamlMapping*> require_top_mapping(const YamlNode* root, std::string_view label) {
  if (!root) {
    return EngineError::type(std::string(label) +
                             ": the document is empty, expected a mapping at the top level");
  }
  if (const auto* mapping = std::get_if<YamlMapping>(&root->value)) return mapping;
  std::string message(label);
  message += ": expected a mapping at the top level, found ";
  message += yaml_type_name(root->value);
  return type_error_at_node(message, *root);
}

}  // namespace brevink
