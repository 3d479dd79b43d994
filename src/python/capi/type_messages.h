// The texts of the engine's Type errors as the host reads them: the error's
// own text, or the message of the binding's table that the engine named,
// which names the host's classes and methods.
#pragma once

#include <string>

#include "engine/base/engine_error.h"

namespace brevink::py {

// `error` must be of the Type kind.
std::string type_message_text(const EngineError& error);

}  // namespace brevink::py
