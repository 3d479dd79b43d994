// The resources file read from its YAML tree: each top-level key a resource
// name, each value the mapping of its arguments to their wildcard rules, with
// an optional "additional_actions" list among them.
#pragma once

#include <memory>
#include <string>

#include "engine/base/arg_map.h"
#include "engine/model/definitions.h"
#include "engine/base/result.h"
#include "yaml/value.h"

namespace brevink {

// Resource name to definition, in document order.
using ResourceDefinitionMap = OrderedMap<std::string, std::shared_ptr<const ResourceDefinition>>;

// `root` is the document's root (null for a text without a document). The
// first format error ends the walk; its message names the offending node's
// position. Every definition interns its resource type, also when a later
// entry fails.
Result<ResourceDefinitionMap> resources_from_document(const YamlNode* root);

}  // namespace brevink
