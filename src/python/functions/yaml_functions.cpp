// yaml_load(text): the definition files' YAML reader, returning plain objects.
#include <array>

#include "python/capi/args.h"
#include "python/capi/boundary.h"
#include "python/functions/functions.h"
#include "python/capi/text.h"
#include "python/convert/yaml_document.h"
#include "python/convert/yaml_to_host.h"

namespace brevink::py {
namespace {

constexpr std::array<const char*, 1> kTextParam = {"text"};

PyObject* yaml_load(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 1> bound{};
    BRV_TRY(bind_args({"yaml_load", kTextParam, 1}, args, nargs, kwnames, bound));
    BRV_TRY_ASSIGN(std::string_view text, text_argument(bound[0], "text"));
    BRV_TRY_ASSIGN(YamlDocument document, load_yaml_document(text, nullptr));
    if (!document.root()) return none();
    return yaml_tree_to_host(document);
  });
}

}  // namespace

PyMethodDef yaml_load_def = fastcall_def(
    "yaml_load", yaml_load,
    BRV_DOC("yaml_load(text)",
            "Parses YAML text like `yaml.safe_load`, with the loader the definition files use (errors\n"
            "included, see `load_document`). For parity tests; integers outside the 128-bit range are not\n"
            "supported here.\n"
            "\n"
            "Like PyYAML, every alias of an anchored node is the very same Python object: converting\n"
            "each occurrence separately would make the cost grow exponentially with nested aliases."));

}  // namespace brevink::py
