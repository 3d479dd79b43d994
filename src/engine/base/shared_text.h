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

// The text a plain, owned or shared text holds, for code that takes any of them.
inline std::string_view text_of(std::string_view text) { return text; }
inline std::string_view text_of(const std::string& text) { return text; }
inline std::string_view text_of(const SharedText& text) { return *text; }

inline SharedNames make_shared_names(std::vector<std::string> names) {
  return std::make_shared<const std::vector<std::string>>(std::move(names));
}

}  // namespace brevink
