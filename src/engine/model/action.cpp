#include "engine/model/action.h"

namespace brevink {

std::optional<Action> action_from_name(std::string_view name) {
  for (int i = 0; i < kActionCount; ++i) {
    if (kActionNames[i] == name) return static_cast<Action>(i);
  }
  return std::nullopt;
}

void format_action_set(ActionSet set, std::string& sink) {
  bool first = true;
  for (int i = 0; i < kActionCount; ++i) {
    if (!(set & (1u << i))) continue;
    if (!first) sink += '+';
    sink += kActionNames[i];
    first = false;
  }
}

std::string format_action_set(ActionSet set) {
  std::string out;
  format_action_set(set, out);
  return out;
}

std::optional<Wildcard> wildcard_from_name(std::string_view name) {
  for (int i = 0; i < kWildcardCount; ++i) {
    if (kWildcardNames[i] == name) return static_cast<Wildcard>(i);
  }
  return std::nullopt;
}

bool wildcard_accepts(Wildcard rule, std::string_view value) {
  const auto star = value.find('*');
  if (star == std::string_view::npos) return true;
  switch (rule) {
    case Wildcard::Wildcard:
      return value.size() == 1;
    case Wildcard::PartialWildcard:
      return star + 1 == value.size();
    case Wildcard::Specified:
      return false;
  }
  return false;
}

}  // namespace brevink
