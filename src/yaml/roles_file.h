// The roles file read from its YAML tree: each top-level key with a list value
// a role signature, each list item one body clause. Every role is resolved
// against the resource definitions, sub-roles included.
#pragma once

#include <functional>
#include <string>

#include "engine/base/arg_map.h"
#include "engine/model/definitions.h"
#include "engine/model/engine_host.h"
#include "engine/base/result.h"
#include "yaml/value.h"

namespace brevink {

// Role name to definition, in document order. Signatures that share a role
// name hold one entry: the first one's position, the last one's definition.
using RoleDefinitionMap = OrderedMap<std::string, RoleDefinitionRef>;

// `root` is the document's root (null for a text without a document). The
// format of the whole document is checked before any role is resolved; a
// format error names the offending node's position. `resources` is asked only
// for the resources that permission clauses name. A role reached from several
// places is resolved once and shared. An error met while resolving a role
// carries a note naming the role whose body holds the failing clause, with its
// line and column and the name of the file the text came from, when there is
// one: "while loading role 'admin/team' (roles.yaml, line 3, column 1)".
// `file_name` is asked only for such a note; it gives an empty text for no
// name.
using FileNameSource = std::function<std::string()>;
Result<RoleDefinitionMap> roles_from_document(const YamlNode* root, ResourceLookup& resources,
                                              const FileNameSource& file_name = {});
// The same, releasing the document once its roles are read and checked, before
// any is resolved; the notes are placed as well.
Result<RoleDefinitionMap> roles_from_document(YamlDocument document, ResourceLookup& resources,
                                              const FileNameSource& file_name = {});

}  // namespace brevink
