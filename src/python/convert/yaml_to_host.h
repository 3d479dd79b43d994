// The YAML value tree as plain host objects, as PyYAML's safe_load gives them.
#pragma once

#include "yaml/value.h"
#include "python/capi/host_error.h"

namespace brevink::py {

// Converts the tree of a document that has a root; every node the tree shares
// through aliases becomes one host object, handed to each of its holders.
Result<Ref> yaml_tree_to_host(const YamlDocument& document);

}  // namespace brevink::py
