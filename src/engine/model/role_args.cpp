#include "engine/model/role_args.h"

#include <algorithm>

namespace brevink {
namespace {

void assign_pair(RoleArgs& pairs, std::string_view name, std::string_view value) {
  const auto found =
      std::find_if(pairs.begin(), pairs.end(), [name](const auto& pair) { return pair.first == name; });
  if (found != pairs.end()) {
    found->second = value;
  } else {
    pairs.emplace_back(name, value);
  }
}

}  // namespace

std::string_view role_name_of(std::string_view signature) { return signature.substr(0, signature.find('/')); }

RoleArgs zip_signature_args(const std::vector<std::string>& names, std::string_view signature) {
  RoleArgs pairs;
  for_each_signature_value(signature, names.size(), [&](std::size_t index, std::string_view value) {
    assign_pair(pairs, names[index], value);
  });
  return pairs;
}

RoleArgs pairs_of(const ArgMap& keywords) {
  RoleArgs pairs;
  pairs.reserve(keywords.size());
  for (const auto& [name, value] : keywords) pairs.emplace_back(name, *value);
  return pairs;
}

ArgMap keyword_map(const RoleArgs& pairs) {
  ArgMap keywords;
  keywords.reserve(pairs.size());
  for (const auto& [name, value] : pairs)
    keywords.insert_or_assign(std::string(name), make_shared_text(value));
  return keywords;
}

bool any_value_longer_than(const RoleArgs& pairs, std::size_t limit) {
  return std::any_of(pairs.begin(), pairs.end(),
                     [limit](const auto& pair) { return pair.second.size() > limit; });
}

}  // namespace brevink
