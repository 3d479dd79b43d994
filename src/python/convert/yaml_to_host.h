// The YAML value tree as plain host objects, as PyYAML's safe_load gives them.
#pragma once

#include "yaml/value.h"
#include "python/capi/host_error.h"

namespace brevink::py {

// Converts the tree under `root`; every node the tree shares through aliases
// becomes one host object, handed to each of its holders.
Result<Ref> yaml_tree_to_host(const YamlNode& root);

}  // namespace brevink::py
