// Argument binding for METH_FASTCALL | METH_KEYWORDS functions, with the
// interpreter's own messages for a Python `def` of the same signature.
#pragma once

#include <span>

#include "python/capi/host_error.h"

namespace brevink::py {

struct Signature {
  const char* function;
  std::span<const char* const> params;
  // The first `required` parameters have no default.
  std::size_t required;
};

// Fills `out` (one slot per parameter, borrowed; null for an omitted optional
// parameter) from the positional arguments and the keyword names.
Result<void> bind_args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       std::span<PyObject*> out);

// Marks a conversion error as belonging to argument `name`.
EngineError for_argument(EngineError&& error, const char* name);

}  // namespace brevink::py
