// Resource types, the process-wide registry that interns them, and the
// resource value (a type plus one shared text per field).
#pragma once

#include <absl/container/inlined_vector.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/action.h"
#include "engine/base/shared_text.h"

namespace brevink {

struct FieldRule {
  std::string name;
  Wildcard rule;
  bool operator==(const FieldRule&) const = default;
};

struct FieldRuleView {
  std::string_view name;
  Wildcard rule;
  bool operator==(const FieldRuleView&) const = default;
};

// Field lists are short: inline storage and a linear search for repeated names
// keep collecting them (and so a registry hit) free of heap allocations.
inline constexpr std::size_t kInlineFields = 8;

// Each name once, in order of first appearance; the names are borrowed from
// the list that was collected.
using CollectedFieldRules = absl::InlinedVector<FieldRuleView, kInlineFields>;

// A repeated name keeps its first position and takes its later rule. Lists
// longer than the inline size go through a map to stay linear in time.
CollectedFieldRules collect_field_rules(std::span<const FieldRule> pairs);
CollectedFieldRules collect_field_rules(std::span<const FieldRuleView> pairs);

// Owned copies of collected fields, in order.
std::vector<FieldRule> owned_field_rules(const CollectedFieldRules& collected);

struct ResourceType {
  ResourceType(SharedText name, std::vector<FieldRule> fields, bool interned)
      : name(std::move(name)), fields(std::move(fields)), interned(interned) {}
  ResourceType(const ResourceType&) = delete;
  ResourceType& operator=(const ResourceType&) = delete;

  // The host's class cell: a once-set slot whose content the engine never
  // reads, owned by the host binding's table of classes (which says what it
  // holds and for how long). Null while nothing has been stored.
  void* host_class() const { return class_cell_.load(std::memory_order_acquire); }

  // The first store wins and is never undone: returns `cls` when it was stored,
  // otherwise what an earlier caller stored. The type does nothing with the
  // content when it dies.
  void* store_host_class(void* cls) const {
    void* held = nullptr;
    if (class_cell_.compare_exchange_strong(held, cls, std::memory_order_acq_rel,
                                            std::memory_order_acquire)) {
      return cls;
    }
    return held;
  }

  const SharedText name;
  // Declaration order; names are unique.
  const std::vector<FieldRule> fields;
  const bool interned;

 private:
  // The only part of a shared type that changes, once, from null to a class.
  mutable std::atomic<void*> class_cell_{nullptr};
};

using ResourceTypeRef = std::shared_ptr<const ResourceType>;

// The registry's type for this name and set of (field, rule) pairs, made on
// first sight. The type keeps the field order of the list that made it.
ResourceTypeRef intern_resource_type(std::string_view name, std::span<const FieldRule> fields);
ResourceTypeRef intern_resource_type(std::string_view name, std::span<const FieldRuleView> fields);

// The same for a list whose names are already unique (a collected list), which
// is therefore not collected again.
ResourceTypeRef intern_collected_resource_type(std::string_view name, std::span<const FieldRule> fields);

// A type of its own, never entered in the registry (a class that must not be
// shared with equal definitions).
ResourceTypeRef new_private_resource_type(std::string_view name, std::span<const FieldRuleView> fields);

// The type of the host base class itself: named "Resource", no fields, and
// recognised only by identity.
const ResourceTypeRef& bare_resource_type();

// The one "*" text that every wildcard fill-in points to.
const SharedText& wildcard_value();

struct Resource {
  ResourceTypeRef type;
  // One value per field of `type`, in the type's field order.
  SharedValues values;
  std::uint64_t hash = 0;
};

// Keyed by the process's hash seed; equal (type name, values) hash alike
// whatever the type record. Never stored outside the process.
std::uint64_t hash_resource(std::string_view type_name, std::span<const SharedText> values);

// The same under a seed of the caller's choosing.
std::uint64_t hash_resource(std::uint64_t seed, std::string_view type_name,
                            std::span<const SharedText> values);

// Hashes the values on the way in.
Resource new_resource(ResourceTypeRef type, std::vector<SharedText> values);
// With the hash of (type name, values) already known.
Resource new_resource(ResourceTypeRef type, std::vector<SharedText> values, std::uint64_t hash);

// Same number of values, equal byte for byte; the types are not looked at.
bool resource_values_equal(const Resource& a, const Resource& b);
bool resource_values_equal(std::span<const SharedText> a, std::span<const SharedText> b);

}  // namespace brevink
