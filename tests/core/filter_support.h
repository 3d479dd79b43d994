// Test helper for role filtering: selections as plain (name, argument pairs)
// values that compare and print, and builders of the filter inputs.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/check/role_filter.h"
#include "memory_host.h"

namespace brevink::testing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Selected {
  std::string name;
  Pairs args;
  bool operator==(const Selected&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Selected& s) {
  out << s.name << "{";
  for (const auto& [name, value] : s.args) out << name << "=" << value << ";";
  return out << "}";
}

inline std::vector<Selected> selected_of(const std::vector<FilterRecord>& records) {
  std::vector<Selected> out;
  for (const FilterRecord& record : records) {
    out.push_back({*record.definition->name, pairs_of_map(record.args)});
  }
  return out;
}

inline std::vector<Selected> selected_of(const std::vector<RoleRef>& roles) {
  std::vector<Selected> out;
  for (const RoleRef& role : roles) out.push_back({*role->name, pairs_of_map(role->args)});
  return out;
}

inline TargetRoles targets(std::vector<std::string> names) {
  TargetRoles set(std::in_place);
  for (auto& name : names) set->insert(std::move(name));
  return set;
}

inline Filters filters(std::vector<std::pair<std::string, std::string>> pairs) {
  Filters map;
  for (auto& [name, value] : pairs) map.insert_or_assign(name, value);
  return map;
}

}  // namespace brevink::testing
