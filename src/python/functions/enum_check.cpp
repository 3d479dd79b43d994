// check_enums(): the enum mirror check on demand.
#include "python/capi/boundary.h"
#include "python/functions/functions.h"
#include "python/capi/handles.h"

namespace brevink::py {
namespace {

PyObject* check_enums(PyObject*, PyObject*) {
  return guarded([]() -> Result<Ref> {
    BRV_TRY(action_members());
    BRV_TRY(wildcard_members());
    return none();
  });
}

}  // namespace

PyMethodDef check_enums_def = noargs_def(
    "check_enums", check_enums,
    BRV_DOC("check_enums()",
            "Check that the package enums agree with the native engine's copies.\n\n"
            "Raises ImportError, naming the engine source file to change\n"
            "(src/engine/model/action.h), if the values of brevink_auth.enums.Action or\n"
            "brevink_auth.enums.Wildcard differ from ACTION_VALUES or WILDCARD_VALUES.\n"
            "brevink_auth.parser calls it on import, before it loads the YAML files."));

}  // namespace brevink::py
