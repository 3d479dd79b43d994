// Fuzzes role-tree builds: the input spells a few role definitions (declared
// arguments, permission entries with fixed arguments, sub-roles among the
// earlier definitions, so trees share sub-trees) and the root's keywords.
// Each input is built on a thread of its own, whose build memory starts empty
// and grows in the middle of the build, and again on the fuzzing thread, whose
// memory earlier inputs have grown and trimmed, and through the role cache (a
// miss, then a hit): all must give the same tree, or the same error.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/model/definitions.h"
#include "engine/build/role_build.h"
#include "engine/build/role_cache.h"

namespace {

using brevink::ArgMap;
using brevink::BuiltRole;
using brevink::PermissionEntry;
using brevink::Result;
using brevink::Role;
using brevink::RoleDefinitionRef;
using brevink::Wildcard;

void check(bool holds) {
  if (!holds) std::abort();
}

constexpr std::size_t kMostDefinitions = 8;
constexpr std::size_t kMostArgs = 24;
constexpr std::size_t kMostEntries = 6;
constexpr std::size_t kMostFixedArgs = 3;
constexpr std::size_t kMostSubRoles = 4;
constexpr std::size_t kMostRootKeywords = 40;
// Enough names that a level's keywords pass several growth points of the
// build's keyword stack.
constexpr int kNumberedNames = 64;

// Bytes read one at a time; past the end every read gives 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::size_t below(std::size_t bound) { return byte() % bound; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The names a build treats specially come first, so short inputs reach them.
const std::vector<std::string>& names() {
  static const auto* const pool = [] {
    auto* made = new std::vector<std::string>{"org", "env", "team", "self", "actions", "region"};
    for (int i = 0; i < kNumberedNames; ++i) made->push_back("n" + std::to_string(i));
    return made;
  }();
  return *pool;
}

const std::string& name(Input& input) { return names()[input.below(names().size())]; }

std::string value(Input& input) {
  static const char* const kValues[] = {"*", "acme", "eu", "", "a*"};
  return kValues[input.below(std::size(kValues))];
}

// Resource definitions over the special names, one field of each rule.
const std::vector<std::shared_ptr<const brevink::ResourceDefinition>>& resources() {
  static const auto* const made = new std::vector<std::shared_ptr<const brevink::ResourceDefinition>>{
      brevink::new_resource_definition("jobs", {{"org", Wildcard::Wildcard}, {"env", Wildcard::Wildcard}},
                                       {}),
      brevink::new_resource_definition(
          "secrets", {{"org", Wildcard::PartialWildcard}, {"team", Wildcard::Specified}}, {}),
      brevink::new_resource_definition("plain", {}, {}),
  };
  return *made;
}

ArgMap keyword_map(Input& input, std::size_t most) {
  ArgMap map;
  const std::size_t count = input.below(most + 1);
  for (std::size_t i = 0; i < count; ++i)
    map.insert_or_assign(name(input), brevink::make_shared_text(value(input)));
  return map;
}

PermissionEntry permission_entry(Input& input) {
  auto definition = std::make_shared<const brevink::PermissionDefinition>(
      brevink::PermissionDefinition{resources()[input.below(resources().size())]});
  ArgMap fixed = keyword_map(input, kMostFixedArgs);
  return PermissionEntry{std::move(fixed), std::move(definition), brevink::ActionSet(input.byte())};
}

// Each definition's sub-roles come from those before it, so the roles form a
// graph without cycles in which one definition may sit under several parents.
RoleDefinitionRef definitions(Input& input) {
  std::vector<RoleDefinitionRef> made;
  const std::size_t count = 1 + input.below(kMostDefinitions);
  for (std::size_t d = 0; d < count; ++d) {
    std::vector<std::string> args(input.below(kMostArgs + 1));
    for (std::string& arg : args) arg = name(input);
    std::vector<PermissionEntry> entries(input.below(kMostEntries + 1));
    for (PermissionEntry& entry : entries) entry = permission_entry(input);
    std::vector<RoleDefinitionRef> subs;
    if (d > 0) {
      subs.resize(input.below(kMostSubRoles + 1));
      for (RoleDefinitionRef& sub : subs) sub = made[input.below(d)];
    }
    made.push_back(brevink::new_role_definition("r" + std::to_string(d), std::move(entries), std::move(args),
                                                std::move(subs)));
  }
  return made.back();
}

// Everything a built tree shows, with each shared sub-tree spelled once.
class Described {
 public:
  std::string of(const Role& role) {
    const auto [seen, added] = numbers_.try_emplace(&role, numbers_.size());
    if (!added) return "#" + std::to_string(seen->second);
    std::string out = *role.name + "(";
    for (const auto& [key, text] : role.args) out += key + "=" + *text + ",";
    out += ")[";
    for (const brevink::Permission& permission : role.permissions) {
      out += *permission.resource_name + ":";
      for (const auto& field : *permission.resource.values) out += *field + ",";
      out += std::to_string(permission.actions) + ";";
    }
    out += "]{";
    for (const brevink::RoleRef& sub : role.sub_roles) out += of(*sub);
    return out + "}";
  }

 private:
  std::map<const Role*, std::size_t> numbers_;
};

std::string error_text(const brevink::EngineError& error) {
  return "error " + std::to_string(static_cast<int>(error.kind())) + " " + error.text();
}

struct Outcome {
  std::string shown;
  std::uint64_t cost = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome built_outcome(const RoleDefinitionRef& definition, const ArgMap& keywords) {
  Result<BuiltRole> built = brevink::build_role_tree(definition, keywords);
  if (!built.ok()) return {error_text(built.error())};
  return {Described().of(*built.value().role), built.value().cost};
}

std::string cached_outcome(brevink::EngineCaches& caches, const RoleDefinitionRef& definition,
                           const ArgMap& keywords) {
  Result<brevink::RoleRef> role = brevink::build_role_cached(caches, definition, keywords);
  return role.ok() ? Described().of(*role.value()) : error_text(role.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  const RoleDefinitionRef root = definitions(input);
  const ArgMap keywords = keyword_map(input, kMostRootKeywords);
  Outcome fresh;
  std::thread([&] { fresh = built_outcome(root, keywords); }).join();
  check(built_outcome(root, keywords) == fresh);
  // Through a role cache of the input's own, which keeps nothing past the
  // input (a kept record would set off a leak check per input): a miss that
  // builds, then a hit.
  brevink::EngineCaches caches;
  for (int call = 0; call < 2; ++call) check(cached_outcome(caches, root, keywords) == fresh.shown);
  return 0;
}
