// Test helper: the engine's host callbacks over in-memory tables, with call
// counters, and a few builders of definition records.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "engine/model/definitions.h"
#include "engine/model/engine_host.h"

namespace brevink::testing {

// A stand-in for one claim entry the host could not encode.
struct UnencodableEntry {
  bool known;
};

// Reads only after set-up, so several threads may share one.
class MemoryHost final : public RegexHost, public ResourceLookup, public RoleLookup, public ClaimReader {
 public:
  // RE2 agrees with the host's engine on the patterns tests use ("." skips the
  // newline, anchors cover the whole value).
  Result<bool> fullmatch(std::string_view pattern, std::string_view value) override {
    ++regex_calls;
    RE2 compiled(pattern, RE2::Quiet);
    if (!compiled.ok()) return EngineError::regex(compiled.error());
    return RE2::FullMatch(value, compiled);
  }

  Result<std::shared_ptr<const ResourceDefinition>> lookup_resource_definition(
      std::string_view name) override {
    ++resource_lookups;
    const auto found = resources.find(std::string(name));
    if (found == resources.end()) return std::shared_ptr<const ResourceDefinition>();
    return found->second;
  }

  Result<RoleDefinitionRef> lookup_role_definition(std::string_view name) override {
    ++role_lookups;
    const auto found = roles.find(std::string(name));
    if (found == roles.end()) return RoleDefinitionRef();
    return found->second;
  }

  std::size_t claim_size() override { return claim.size(); }

  ClaimEntry token_role_at(std::size_t index) override {
    if (const auto* text = std::get_if<std::string>(&claim[index])) return ClaimEntry::text_entry(*text);
    return ClaimEntry::unencodable(EngineError::value("cannot encode"),
                                   std::get<UnencodableEntry>(claim[index]).known);
  }

  std::map<std::string, std::shared_ptr<const ResourceDefinition>, std::less<>> resources;
  std::map<std::string, RoleDefinitionRef, std::less<>> roles;
  std::vector<std::variant<std::string, UnencodableEntry>> claim;
  std::atomic<int> regex_calls{0};
  std::atomic<int> resource_lookups{0};
  std::atomic<int> role_lookups{0};
};

// A claim of texts of its own, so that threads can share the definitions and
// the host but not the claim.
class ClaimOf final : public ClaimReader {
 public:
  explicit ClaimOf(const std::vector<std::string>& entries) : entries_(entries) {}
  std::size_t claim_size() override { return entries_.size(); }
  ClaimEntry token_role_at(std::size_t index) override { return ClaimEntry::text_entry(entries_[index]); }

 private:
  const std::vector<std::string>& entries_;
};

// The value of a result that must be one; a failure is reported and a default
// value stands in.
template <class T>
T must(Result<T> result) {
  if (!result.ok()) {
    ADD_FAILURE() << "unexpected engine error of kind " << static_cast<int>(result.error().kind()) << ": "
                  << result.error().text();
    return T{};
  }
  return std::move(result).value();
}

inline std::shared_ptr<const ResourceDefinition> resource_definition(std::string_view name,
                                                                     std::vector<FieldRule> args) {
  return new_resource_definition(name, std::move(args), {});
}

inline PermissionEntry entry(std::shared_ptr<const ResourceDefinition> resource, ActionSet actions,
                             std::vector<std::pair<std::string, std::string>> fixed = {}) {
  ArgMap args;
  for (auto& [name, value] : fixed) args.insert_or_assign(name, make_shared_text(value));
  return PermissionEntry{
      std::move(args),
      std::make_shared<const PermissionDefinition>(PermissionDefinition{std::move(resource)}), actions};
}

inline RoleDefinitionRef role_definition(std::string_view name, std::vector<std::string> args,
                                         std::vector<PermissionEntry> entries = {},
                                         std::vector<RoleDefinitionRef> subs = {}) {
  return new_role_definition(name, std::move(entries), std::move(args), std::move(subs));
}

inline ArgMap keywords(std::vector<std::pair<std::string, std::string>> pairs) {
  ArgMap map;
  for (auto& [name, value] : pairs) map.insert_or_assign(name, make_shared_text(value));
  return map;
}

inline std::vector<std::pair<std::string, std::string>> pairs_of_map(const ArgMap& map) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [name, value] : map) pairs.emplace_back(name, *value);
  return pairs;
}

}  // namespace brevink::testing
