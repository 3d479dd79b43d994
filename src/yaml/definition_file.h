// What the two definition files (resources and roles) share when their YAML
// tree is read: the check of the top-level node, the host type names of values
// and the position suffix every format error carries.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/engine_error.h"
#include "engine/base/result.h"
#include "yaml/value.h"

namespace brevink {

// The host type a value becomes once converted ("str", "NoneType", "list", ...).
std::string_view yaml_type_name(const YamlValue& value);

// "{message} (line {line}, column {column})" at the node's start.
std::string message_at_node(std::string_view message, const YamlNode& node);

// The node's text when it holds a str, else null.
inline const std::string_view* node_text(const YamlNode& node) {
  return std::get_if<std::string_view>(&node.value);
}

// A Type error: `message` followed by the node's type name and position.
EngineError found_type_error(std::string message, const YamlNode& node);

// Type and Value errors that name a node's position.
EngineError type_error_at_node(std::string_view message, const YamlNode& node);
EngineError value_error_at_node(std::string_view message, const YamlNode& node);

// The root's mapping, or a Type error that begins with `label` ("resources",
// "roles"): one for a text without a document, one naming the root's type.
Result<const YamlMapping*> require_top_mapping(const YamlNode* root, std::string_view label);

}  // namespace brevink
