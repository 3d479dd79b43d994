// The cold half of EngineError: reading a payload-free error's empty fields
// and giving an error its payload.
#include "engine/base/engine_error.h"

namespace brevink {

const EngineError::Payload& EngineError::contents() const {
  if (const Payload* held = payload()) return *held;
  // Never destroyed: an error may be read during the host's shutdown.
  static const Payload* const empty = new Payload{};
  return *empty;
}

EngineError::Payload& EngineError::owned_payload() {
  if (Payload* held = payload()) return *held;
  auto* made = new Payload{};
  made->kind = kind();
  bits_ = reinterpret_cast<std::uintptr_t>(made);
  return *made;
}

}  // namespace brevink
