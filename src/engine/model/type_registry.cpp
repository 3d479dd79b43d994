// The process-wide table that interns resource types by name and by the set
// of their (field, rule) pairs.
#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "engine/base/lock.h"
#include "engine/model/resource_type.h"
#include "engine/base/text_hash.h"

namespace brevink {
namespace {

struct TypeKey {
  std::string name;
  std::vector<FieldRule> fields;
};

struct TypeKeyView {
  std::string_view name;
  std::span<const FieldRuleView> fields;
};

template <class H, class Fields>
H hash_key(H h, std::string_view name, const Fields& fields) {
  h = H::combine(std::move(h), hashable(name), fields.size());
  for (const auto& field : fields) {
    h = H::combine(std::move(h), hashable(field.name), field.rule);
  }
  return h;
}

template <class H>
H AbslHashValue(H h, const TypeKey& key) {
  return hash_key(std::move(h), key.name, key.fields);
}

template <class H>
H AbslHashValue(H h, const TypeKeyView& key) {
  return hash_key(std::move(h), key.name, key.fields);
}

struct TypeKeyHash {
  using is_transparent = void;
  std::size_t operator()(const TypeKey& key) const { return keyed_hash(key); }
  std::size_t operator()(const TypeKeyView& key) const { return keyed_hash(key); }
};

template <class A, class B>
bool keys_equal(const A& a, const B& b) {
  if (std::string_view(a.name) != std::string_view(b.name) || a.fields.size() != b.fields.size()) {
    return false;
  }
  return std::equal(a.fields.begin(), a.fields.end(), b.fields.begin(), [](const auto& x, const auto& y) {
    return x.rule == y.rule && std::string_view(x.name) == std::string_view(y.name);
  });
}

struct TypeKeyEq {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return keys_equal(a, b);
  }
};

struct ResourceTypeRegistry {
  Lock mutex;
  absl::flat_hash_map<TypeKey, ResourceTypeRef, TypeKeyHash, TypeKeyEq> types;  // guarded by `mutex`
};

// Never torn down: interned types live until the process ends.
ResourceTypeRegistry& init_type_registry() { return *new ResourceTypeRegistry(); }

ResourceTypeRegistry& type_registry() {
  static ResourceTypeRegistry& registry = init_type_registry();
  return registry;
}

// Sorted by field name bytes, then rule, so that the field order of a
// definition does not change the key.
CollectedFieldRules sorted_fields(CollectedFieldRules fields) {
  std::sort(fields.begin(), fields.end(), [](const FieldRuleView& a, const FieldRuleView& b) {
    if (a.name != b.name) return a.name < b.name;
    return a.rule < b.rule;
  });
  return fields;
}

TypeKey owned_key(const TypeKeyView& view) {
  TypeKey key{std::string(view.name), {}};
  key.fields.reserve(view.fields.size());
  for (const FieldRuleView& field : view.fields)
    key.fields.push_back(FieldRule{std::string(field.name), field.rule});
  return key;
}

ResourceTypeRef new_interned_type(std::string_view name, const CollectedFieldRules& collected) {
  return std::make_shared<const ResourceType>(make_shared_text(name), owned_field_rules(collected), true);
}

ResourceTypeRef intern_collected(std::string_view name, const CollectedFieldRules& collected) {
  const CollectedFieldRules sorted = sorted_fields(collected);
  const TypeKeyView view{name, std::span<const FieldRuleView>(sorted.data(), sorted.size())};
  ResourceTypeRegistry& registry = type_registry();
  LockGuard lock(registry.mutex);
  if (auto found = registry.types.find(view); found != registry.types.end()) return found->second;
  ResourceTypeRef type = new_interned_type(name, collected);
  registry.types.emplace(owned_key(view), type);
  return type;
}

}  // namespace

ResourceTypeRef intern_resource_type(std::string_view name, std::span<const FieldRule> fields) {
  return intern_collected(name, collect_field_rules(fields));
}

ResourceTypeRef intern_resource_type(std::string_view name, std::span<const FieldRuleView> fields) {
  return intern_collected(name, collect_field_rules(fields));
}

ResourceTypeRef intern_collected_resource_type(std::string_view name, std::span<const FieldRule> fields) {
  CollectedFieldRules views;
  views.reserve(fields.size());
  for (const FieldRule& field : fields) views.push_back(FieldRuleView{field.name, field.rule});
  return intern_collected(name, views);
}

}  // namespace brevink
