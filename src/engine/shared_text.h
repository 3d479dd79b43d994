// Immutable texts and text lists shared by reference count between records,
// so that copying a resource, a permission or a role copies no bytes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevink {

using SharedText = std::shared_ptr<const std::string>;

// One resource's values, shared whole by every copy of the resource.
using SharedValues = std::shared_ptr<const std::vector<SharedText>>;

// Declared argument names, shared by a role definition and the roles built from it.
using SharedNames = std::shared_ptr<const std::vector<std::string>>;

inline SharedText make_shared_text(std::string_view text) {
  return std::make_shared<const std::string>(text);
}

inline SharedNames make_shared_names(std::vector<std::string> names) {
  return std::make_shared<const std::vector<std::string>>(std::move(names));
}

}  // namespace brevink
