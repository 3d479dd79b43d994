#include "engine/check/role_filter.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "engine/check/match.h"
#include "engine/model/role_args.h"
#include "engine/build/role_build.h"
#include "engine/build/role_cache.h"
#include "engine/base/saturating.h"
#include "engine/check/token_check.h"

namespace brevink {
namespace {

struct Frame {
  ArgMap args;
  RoleDefinitionRef definition;
  std::uint64_t depth;
};

// A step of the walk: a frame to visit, or the end of the sub-tree of the
// visit opened last.
struct Step {
  Frame frame;
  bool closes = false;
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

// An argument the role does not hold compares as the empty text: a literal, so
// the view points somewhere (the matcher hands it to memchr).
constexpr std::string_view kAbsentValue = "";

// The frame's arguments with each compared dimension set to the filter text it
// matched; nothing when a comparison fails.
Result<std::optional<ArgMap>> match_frame(const Frame& frame, const std::vector<std::string_view>& scoped,
                                          const Filters& filters, RegexHost& regex) {
  ArgMap candidate = frame.args;
  for (const std::string_view dimension : scoped) {
    const auto filter = filters.find(dimension);
    if (filter == filters.end()) continue;
    const auto held = frame.args.find(dimension);
    const std::string_view role_value = held == frame.args.end() ? kAbsentValue : *held->second;
    BRV_TRY_ASSIGN(const bool matched, match_arg_value(role_value, filter->second, regex));
    if (!matched) return std::optional<ArgMap>();
    candidate.insert_or_assign(std::string(dimension), make_shared_text(filter->second));
  }
  return std::optional<ArgMap>(std::move(candidate));
}

// Pushed in reverse, so they are popped in declared order.
void push_sub_roles(std::vector<Step>& stack, const Frame& frame) {
  const auto& subs = frame.definition->sub_role_definitions;
  for (auto sub = subs.rbegin(); sub != subs.rend(); ++sub) {
    ArgMap args = frame.args;
    for (const std::string& name : *(*sub)->args) {
      if (args.count(name) == 0) args.insert_or_assign(name, wildcard_value());
    }
    stack.push_back(Step{Frame{std::move(args), *sub, frame.depth + 1}});
  }
}

void append_sized(std::string& key, std::string_view text) {
  const std::uint64_t size = text.size();
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.append(text);
}

// The definition's identity and the argument pairs in order, each text
// behind its length so that distinct pairs never run together.
std::string visit_key(const Frame& frame) {
  const RoleDefinition* definition = frame.definition.get();
  std::string key(reinterpret_cast<const char*>(&definition), sizeof definition);
  for (const auto& [name, value] : frame.args) {
    append_sized(key, name);
    append_sized(key, *value);
  }
  return key;
}

// What a repeated visit may do with the records of the first one.
enum class Repeats : std::uint8_t {
  // Copy them again, so the result is that of the full walk.
  Replay,
  // Leave them out: the caller drops repeated selections anyway.
  Skip,
};

// The walk of a sub-tree depends only on its definition and the arguments it
// starts with, so it runs once per distinct pair: a repeated visit replays or
// skips its records, which keeps trees whose levels share sub-roles linear
// instead of doubling per level. Only the depth check depends on where a
// sub-tree stands; the height remembered for it keeps that check exact.
class TreeWalk {
 public:
  TreeWalk(const Filters& filters, const TargetRoles& targets, const std::vector<std::string>& scope_dims,
           RegexHost& regex, Repeats repeats)
      : filters_(filters), targets_(targets), scope_dims_(scope_dims), regex_(regex), repeats_(repeats) {}

  Result<void> walk(const RoleDefinitionRef& root, const ArgMap& start, std::vector<FilterRecord>& records) {
    std::vector<Step> stack;
    stack.push_back(Step{Frame{start, root, 1}});
    while (!stack.empty()) {
      Step step = std::move(stack.back());
      stack.pop_back();
      if (step.closes) {
        close_visit(records.size());
        continue;
      }
      std::string key = visit_key(step.frame);
      const auto seen = visited_.find(key);
      if (seen != visited_.end()) {
        BRV_TRY(repeat_visit(step.frame.depth, seen->second, records));
        continue;
      }
      if (step.frame.depth > kMaxDepth) return EngineError::recursion();
      reach(step.frame.depth);
      BRV_TRY(visit(std::move(step.frame), std::move(key), stack, records));
    }
    return {};
  }

 private:
  struct Visited {
    // Levels below and including the sub-tree's root that the walk entered.
    std::uint64_t height;
    std::size_t first_record;
    std::size_t end_record;
  };

  struct OpenVisit {
    std::string key;
    std::uint64_t depth;
    std::uint64_t deepest;
    std::size_t first_record;
  };

  Result<void> visit(Frame frame, std::string key, std::vector<Step>& stack,
                     std::vector<FilterRecord>& records) {
    const std::vector<std::string_view> scoped = scoped_dimensions(*frame.definition, scope_dims_);
    if (is_tested(*frame.definition, targets_, scoped.size())) {
      const std::size_t first = records.size();
      BRV_TRY_ASSIGN(std::optional<ArgMap> matched, match_frame(frame, scoped, filters_, regex_));
      if (matched) records.push_back(FilterRecord{std::move(*matched), std::move(frame.definition)});
      visited_.insert_or_assign(std::move(key), Visited{1, first, records.size()});
      return {};
    }
    open_.push_back(OpenVisit{std::move(key), frame.depth, frame.depth, records.size()});
    stack.push_back(Step{Frame{{}, nullptr, 0}, true});
    push_sub_roles(stack, frame);
    return {};
  }

  // The full walk would enter the sub-tree again `depth` levels down: it fails
  // where that passes the limit, and otherwise selects the same records again.
  Result<void> repeat_visit(std::uint64_t depth, const Visited& seen, std::vector<FilterRecord>& records) {
    const std::uint64_t deepest = sat_add(depth, seen.height - 1);
    if (deepest > kMaxDepth) return EngineError::recursion();
    reach(deepest);
    if (repeats_ == Repeats::Replay) {
      records.reserve(records.size() + (seen.end_record - seen.first_record));
      for (std::size_t i = seen.first_record; i < seen.end_record; ++i) records.push_back(records[i]);
    }
    return {};
  }

  void reach(std::uint64_t depth) {
    if (!open_.empty()) open_.back().deepest = std::max(open_.back().deepest, depth);
  }

  void close_visit(std::size_t end_record) {
    OpenVisit done = std::move(open_.back());
    open_.pop_back();
    reach(done.deepest);
    visited_.insert_or_assign(std::move(done.key),
                              Visited{done.deepest - done.depth + 1, done.first_record, end_record});
  }

  const Filters& filters_;
  const TargetRoles& targets_;
  const std::vector<std::string>& scope_dims_;
  RegexHost& regex_;
  Repeats repeats_;
  absl::flat_hash_map<std::string, Visited, TextHash, std::equal_to<>> visited_;
  std::vector<OpenVisit> open_;
};

// Phase one: every claim entry is read and looked up before any walk runs.
Result<std::vector<FilterRecord>> claim_starts(RoleLookup& roles, ClaimReader& claim) {
  std::vector<FilterRecord> starts;
  BRV_TRY(for_each_claim_role(roles, claim,
                              [&](RoleDefinitionRef definition, std::string_view text) -> Result<void> {
                                ArgMap args = keyword_map(zip_signature_args(*definition->args, text));
                                starts.push_back(FilterRecord{std::move(args), std::move(definition)});
                                return {};
                              }));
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
  TreeWalk walk(filters, targets, scope_dims, regex, Repeats::Replay);
  BRV_TRY(walk.walk(definition, start, records));
  return records;
}

// One walker for every claim entry: a sub-tree already walked from an earlier
// entry with the same arguments can only repeat selections.
Result<std::vector<RoleRef>> filter_token_roles(EngineCaches& caches, RoleLookup& roles, ClaimReader& claim,
                                                const Filters& filters, const TargetRoles& targets,
                                                const std::vector<std::string>& scope_dims,
                                                RegexHost& regex) {
  BRV_TRY_ASSIGN(const std::vector<FilterRecord> starts, claim_starts(roles, claim));
  std::vector<FilterRecord> selected;
  TreeWalk walk(filters, targets, scope_dims, regex, Repeats::Skip);
  for (const FilterRecord& start : starts) BRV_TRY(walk.walk(start.definition, start.args, selected));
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
