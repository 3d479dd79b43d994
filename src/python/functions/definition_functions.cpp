// load_resources and load_roles: the two definition files read straight from
// the YAML reader's tree (never through host objects), so every format error
// can name the offending node's line and column.
#include <array>

#include "engine/memory/heap_release.h"
#include "yaml/resources_file.h"
#include "yaml/roles_file.h"
#include "python/capi/args.h"
#include "python/capi/boundary.h"
#include "python/entities/role_resources.h"
#include "python/capi/text.h"
#include "python/convert/yaml_document.h"
#include "python/entities/resource_definition.h"
#include "python/entities/role_definition.h"
#include "python/functions/functions.h"

namespace brevink::py {
namespace {

constexpr std::array<const char*, 2> kResourcesParams = {"text", "name"};
constexpr std::array<const char*, 3> kRolesParams = {"text", "resources", "name"};

// The file name PyYAML's re-run gives its marks; None names nothing.
PyObject* file_name(PyObject* name) { return name == Py_None ? nullptr : name; }

// A new dict of the map's names to new instances of `cls`.
template <class Map, class Record>
Result<Ref> definitions_dict(const Map& map, const NativeClassOf<Record>& cls) {
  BRV_TRY_ASSIGN(Ref dict, checked(PyDict_New()));
  for (const auto& [name, record] : map) {
    BRV_TRY_ASSIGN(Ref key, new_str(name));
    BRV_TRY_ASSIGN(Ref value, cls.to_host(record));
    BRV_TRY(checked_status(PyDict_SetItem(dict.get(), key.get(), value.get())));
  }
  return dict;
}

PyObject* load_resources(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 2> bound{};
    BRV_TRY(bind_args({"load_resources", kResourcesParams, 1}, args, nargs, kwnames, bound));
    BRV_TRY_ASSIGN(std::string_view text, text_argument(bound[0], "text"));
    BRV_TRY_ASSIGN(YamlDocument document, load_yaml_document(text, file_name(bound[1])));
    BRV_TRY_ASSIGN(ResourceDefinitionMap definitions, resources_from_document(document.root()));
    return definitions_dict(definitions, resource_definition_native);
  });
}

// The scratch of the load is freed as soon as it has served: the document
// before any role is resolved, the map on return.
Result<Ref> roles_dict(std::string_view text, PyObject* resources_arg, PyObject* name) {
  BRV_TRY_ASSIGN(YamlDocument document, load_yaml_document(text, name));
  RoleResources resources(resources_arg, ForeignResource::Error);
  // The file name is read only when a note needs it.
  BRV_TRY_ASSIGN(RoleDefinitionMap definitions,
                 roles_from_document(std::move(document), resources, [name] { return file_label(name); }));
  return definitions_dict(definitions, role_definition_native);
}

PyObject* load_roles(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 3> bound{};
    BRV_TRY(bind_args({"load_roles", kRolesParams, 2}, args, nargs, kwnames, bound));
    BRV_TRY_ASSIGN(std::string_view text, text_argument(bound[0], "text"));
    Result<Ref> roles = roles_dict(text, bound[1], file_name(bound[2]));
    // The load's one trim of the C heap, once the tree, the table and the memo
    // are all freed: the records took what they needed of the tree's memory,
    // and malloc keeps the rest, freed in the middle of its heap, resident.
    release_free_heap_after(text.size());
    return roles;
  });
}

}  // namespace

PyMethodDef load_resources_def = fastcall_def(
    "load_resources", load_resources,
    BRV_DOC("load_resources(text, name=None)",
            "Parses the text of `resources.yaml`: `{name: ResourceDefinition}` in document order.\n"
            "`name` is the name of the file the text was read from (see `load_document`)."));

PyMethodDef load_roles_def = fastcall_def(
    "load_roles", load_roles,
    BRV_DOC("load_roles(text, resources, name=None)",
            "Parses the text of `roles.yaml` against `resources` (`{name: ResourceDefinition}`):\n"
            "`{name: RoleDefinition}` in document order. `name` is the name of the file the text was read\n"
            "from (see `load_document`)."));

}  // namespace brevink::py
