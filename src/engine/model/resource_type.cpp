#include "engine/model/resource_type.h"

#include <algorithm>

#include "engine/base/arg_map.h"
#include "engine/base/text_hash.h"

namespace brevink {
namespace {

template <class Pair>
CollectedFieldRules collect_through_map(std::span<const Pair> pairs) {
  OrderedMap<std::string_view, Wildcard> by_name;
  by_name.reserve(pairs.size());
  for (const Pair& pair : pairs) by_name.insert_or_assign(std::string_view(pair.name), pair.rule);
  CollectedFieldRules collected;
  collected.reserve(by_name.size());
  for (const auto& [name, rule] : by_name) collected.push_back(FieldRuleView{name, rule});
  return collected;
}

template <class Pair>
CollectedFieldRules collect(std::span<const Pair> pairs) {
  if (pairs.size() > kInlineFields) return collect_through_map(pairs);
  CollectedFieldRules collected;
  for (const Pair& pair : pairs) {
    const std::string_view name = pair.name;
    const auto seen = std::find_if(collected.begin(), collected.end(),
                                   [name](const FieldRuleView& field) { return field.name == name; });
    if (seen == collected.end()) {
      collected.push_back(FieldRuleView{name, pair.rule});
    } else {
      seen->rule = pair.rule;
    }
  }
  return collected;
}

// Holds only the borrowed views, so hashing copies nothing.
struct ResourceHashInput {
  std::string_view type_name;
  std::span<const SharedText> values;

  template <class H>
  friend H AbslHashValue(H h, const ResourceHashInput& in) {
    h = H::combine(std::move(h), hashable(in.type_name), in.values.size());
    for (const SharedText& value : in.values) h = H::combine(std::move(h), hashable(*value));
    return h;
  }
};

ResourceTypeRef init_bare_resource_type() {
  return std::make_shared<const ResourceType>(make_shared_text("Resource"), std::vector<FieldRule>{}, false);
}

SharedText init_wildcard_value() { return make_shared_text("*"); }

}  // namespace

CollectedFieldRules collect_field_rules(std::span<const FieldRule> pairs) { return collect(pairs); }

CollectedFieldRules collect_field_rules(std::span<const FieldRuleView> pairs) { return collect(pairs); }

std::vector<FieldRule> owned_field_rules(const CollectedFieldRules& collected) {
  std::vector<FieldRule> fields;
  fields.reserve(collected.size());
  for (const FieldRuleView& field : collected)
    fields.push_back(FieldRule{std::string(field.name), field.rule});
  return fields;
}

ResourceTypeRef new_private_resource_type(std::string_view name, std::span<const FieldRuleView> fields) {
  return std::make_shared<const ResourceType>(make_shared_text(name),
                                              owned_field_rules(collect_field_rules(fields)), false);
}

// Both process-wide values are leaked on purpose: records that outlive static
// destruction (held by host objects at exit) may still point to them.
const ResourceTypeRef& bare_resource_type() {
  static const ResourceTypeRef* const bare = new ResourceTypeRef(init_bare_resource_type());
  return *bare;
}

const SharedText& wildcard_value() {
  static const SharedText* const star = new SharedText(init_wildcard_value());
  return *star;
}

std::uint64_t hash_resource(std::uint64_t seed, std::string_view type_name,
                            std::span<const SharedText> values) {
  return keyed_hash(seed, ResourceHashInput{type_name, values});
}

std::uint64_t hash_resource(std::string_view type_name, std::span<const SharedText> values) {
  return hash_resource(process_hash_seed(), type_name, values);
}

Resource new_resource(ResourceTypeRef type, std::vector<SharedText> values) {
  const std::uint64_t hash = hash_resource(*type->name, values);
  return new_resource(std::move(type), std::move(values), hash);
}

Resource new_resource(ResourceTypeRef type, std::vector<SharedText> values, std::uint64_t hash) {
  return Resource{std::move(type), std::make_shared<const std::vector<SharedText>>(std::move(values)), hash};
}

bool resource_values_equal(const Resource& a, const Resource& b) {
  return resource_values_equal(*a.values, *b.values);
}

// Values made within one build often share their text blocks, so the
// addresses settle most pairs before any byte is read.
bool resource_values_equal(std::span<const SharedText> a, std::span<const SharedText> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && *a[i] != *b[i]) return false;
  }
  return true;
}

}  // namespace brevink
