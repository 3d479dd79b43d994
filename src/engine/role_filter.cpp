#include "engine/role_filter.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "engine/match.h"
#include "engine/role_args.h"
#include "engine/role_build.h"
#include "engine/role_cache.h"

namespace brevink {
namespace {

struct Frame {
  ArgMap args;
  RoleDefinitionRef definition;
  std::uint64_t depth;
};

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The declared arguments that are scope dimensions, each once, in declared order.
std::vector<std::string_view> scoped_dimensions(const RoleDefinition& definition,
                                                const std::vector<std::string>& scope_dims) {
  std::vector<std::string_view> scoped;
  for (const std::string& name : *definition.args) {
    if (contains(scope_dims, name) && std::find(scoped.begin(), scoped.end(), name) == scoped.end()) {
      scoped.push_back(name);
    }
  }
  return scoped;
}

bool is_tested(const RoleDefinition& definition, const TargetRoles& targets, std::size_t scoped) {
  if (targets) return targets->contains(std::string_view(*definition.name));
  return scoped != 0;
}

// The frame's arguments with each compared dimension set to the filter text it
// matched; nothing when a comparison fails.
Result<std::optional<ArgMap>> match_frame(const Frame& frame, const std::vector<std::string_view>& scoped,
                                          const Filters& filters, RegexHost& regex) {
  ArgMap candidate = frame.args;
  for (const std::string_view dimension : scoped) {
    const auto filter = filters.find(dimension);
    if (filter == filters.end()) continue;
    const auto held = frame.args.find(dimension);
    const std::string_view role_value = held == frame.args.end() ? std::string_view() : *held->second;
    BRV_TRY_ASSIGN(const bool matched, match_arg_value(role_value, filter->second, regex));
    if (!matched) return std::optional<ArgMap>();
    candidate.insert_or_assign(std::string(dimension), make_shared_text(filter->second));
  }
  return std::optional<ArgMap>(std::move(candidate));
}

// Pushed in reverse, so they are popped in declared order.
void push_sub_roles(std::vector<Frame>& stack, const Frame& frame) {
  const auto& subs = frame.definition->sub_role_definitions;
  for (auto sub = subs.rbegin(); sub != subs.rend(); ++sub) {
    ArgMap args = frame.args;
    for (const std::string& name : *(*sub)->args) {
      if (args.count(name) == 0) args.insert_or_assign(name, wildcard_value());
    }
    stack.push_back(Frame{std::move(args), *sub, frame.depth + 1});
  }
}

// Role name before the first "/".
std::string_view role_name_of(std::string_view signature) { return signature.substr(0, signature.find('/')); }

// Phase one: every claim entry is read and looked up before any walk runs.
Result<std::vector<FilterRecord>> claim_starts(RoleLookup& roles, ClaimReader& claim) {
  std::vector<FilterRecord> starts;
  const std::size_t size = claim.claim_size();
  for (std::size_t i = 0; i < size; ++i) {
    ClaimEntry entry = claim.token_role_at(i);
    if (entry.kind == ClaimEntry::Kind::Fatal) return std::move(*entry.error);
    if (entry.kind == ClaimEntry::Kind::Unencodable) {
      if (entry.known) return std::move(*entry.error);
      continue;
    }
    BRV_TRY_ASSIGN(RoleDefinitionRef definition, roles.lookup_role_definition(role_name_of(entry.text)));
    if (!definition) continue;
    ArgMap args = keyword_map(zip_signature_args(*definition->args, entry.text));
    starts.push_back(FilterRecord{std::move(args), std::move(definition)});
  }
  return starts;
}

// Name, "/", then each declared argument's value ("*" when absent), joined by ",".
std::string selection_key(const FilterRecord& record) {
  const RoleDefinition& definition = *record.definition;
  std::string key = *definition.name;
  key += '/';
  bool first = true;
  for (const std::string& name : *definition.args) {
    if (!first) key += ',';
    first = false;
    const auto found = record.args.find(name);
    key += found == record.args.end() ? std::string_view("*") : std::string_view(*found->second);
  }
  return key;
}

}  // namespace

Result<std::vector<FilterRecord>> filter_role_tree(const RoleDefinitionRef& definition, const ArgMap& start,
                                                   const Filters& filters, const TargetRoles& targets,
                                                   const std::vector<std::string>& scope_dims,
                                                   RegexHost& regex) {
  std::vector<FilterRecord> records;
  std::vector<Frame> stack;
  stack.push_back(Frame{start, definition, 1});
  while (!stack.empty()) {
    Frame frame = std::move(stack.back());
    stack.pop_back();
    if (frame.depth > kMaxDepth) return EngineError::recursion();
    const std::vector<std::string_view> scoped = scoped_dimensions(*frame.definition, scope_dims);
    if (!is_tested(*frame.definition, targets, scoped.size())) {
      push_sub_roles(stack, frame);
      continue;
    }
    BRV_TRY_ASSIGN(std::optional<ArgMap> matched, match_frame(frame, scoped, filters, regex));
    if (matched) records.push_back(FilterRecord{std::move(*matched), std::move(frame.definition)});
  }
  return records;
}

Result<std::vector<RoleRef>> filter_token_roles(EngineCaches& caches, RoleLookup& roles, ClaimReader& claim,
                                                const Filters& filters, const TargetRoles& targets,
                                                const std::vector<std::string>& scope_dims,
                                                RegexHost& regex) {
  BRV_TRY_ASSIGN(const std::vector<FilterRecord> starts, claim_starts(roles, claim));
  std::vector<FilterRecord> selected;
  for (const FilterRecord& start : starts) {
    BRV_TRY_ASSIGN(std::vector<FilterRecord> records,
                   filter_role_tree(start.definition, start.args, filters, targets, scope_dims, regex));
    std::move(records.begin(), records.end(), std::back_inserter(selected));
  }
  std::vector<RoleRef> built;
  absl::flat_hash_set<std::string, TextHash, std::equal_to<>> seen;
  for (const FilterRecord& record : selected) {
    if (!seen.insert(selection_key(record)).second) continue;
    BRV_TRY_ASSIGN(RoleRef role, build_role_cached(caches, record.definition, record.args));
    built.push_back(std::move(role));
  }
  return built;
}

}  // namespace brevink
