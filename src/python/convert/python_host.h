// The engine's host callbacks over the interpreter. Callers hold the
// interpreter lock for as long as the engine may call back.
#pragma once

#include <string_view>

#include "engine/model/engine_host.h"
#include "python/capi/host_error.h"

namespace brevink::py {

// Full matches through the host's own `re.fullmatch`, so that a role value
// holding regular-expression characters means what it means in the package.
class PythonRegex final : public RegexHost {
 public:
  Result<bool> fullmatch(std::string_view pattern, std::string_view value) override;
};

// `re.fullmatch(pattern, value)` on host objects; the match object or None.
Result<Ref> call_fullmatch(PyObject* pattern, PyObject* value);

}  // namespace brevink::py
