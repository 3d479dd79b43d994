// Argument matching on each native path, cache hits for roles and permissions,
// and cold builds. The global allocator is replaced to count heap allocations:
// the "allocs" counter is per iteration, and a cache hit must show 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "engine/check/match.h"
#include "engine/model/parse.h"
#include "engine/build/permission_build.h"
#include "engine/check/permission_compare.h"
#include "engine/build/role_build.h"
#include "engine/build/role_cache.h"
#include "engine/check/token_check.h"
#include "engine/check/tree_walks.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

void* counted_alloc(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace brevink {
namespace {

// Reports the heap allocations made between its creation and destruction,
// per benchmark iteration.
class AllocationCounter {
 public:
  explicit AllocationCounter(benchmark::State& state)
      : state_(state), start_(allocations.load(std::memory_order_relaxed)) {}
  ~AllocationCounter() {
    const double made = static_cast<double>(allocations.load(std::memory_order_relaxed) - start_);
    state_.counters["allocs"] = made / static_cast<double>(state_.iterations());
  }

 private:
  benchmark::State& state_;
  std::uint64_t start_;
};

class BenchHost final : public RegexHost, public ResourceLookup, public RoleLookup, public ClaimReader {
 public:
  Result<bool> fullmatch(std::string_view, std::string_view) override { std::abort(); }
  Result<std::shared_ptr<const ResourceDefinition>> lookup_resource_definition(
      std::string_view name) override {
    const auto found = resources.find(name);
    if (found == resources.end()) return std::shared_ptr<const ResourceDefinition>();
    return found->second;
  }
  Result<RoleDefinitionRef> lookup_role_definition(std::string_view name) override {
    const auto found = roles.find(name);
    if (found == roles.end()) return RoleDefinitionRef();
    return found->second;
  }
  std::size_t claim_size() override { return claim.size(); }
  ClaimEntry token_role_at(std::size_t index) override { return ClaimEntry::text_entry(claim[index]); }

  std::map<std::string, std::shared_ptr<const ResourceDefinition>, std::less<>> resources;
  std::map<std::string, RoleDefinitionRef, std::less<>> roles;
  std::vector<std::string> claim;
};

// Role value, requested value: one per native path.
const std::pair<std::string, std::string> kMatchCases[] = {
    {"", ""},
    {"*", "acme-production-eu-west"},
    {"acme-production", "acme-production"},
    {"***", "acme-production-eu-west"},
    {"acme-*", "acme-production-eu-west"},
    {"acme-*-eu-*", "acme-production-eu-west"},
};
const char* const kMatchNames[] = {"empty", "star", "equal", "stars", "prefix", "glob"};

void BM_MatchArgValue(benchmark::State& state) {
  BenchHost host;
  const auto& [role_value, value] = kMatchCases[state.range(0)];
  state.SetLabel(kMatchNames[state.range(0)]);
  AllocationCounter counter(state);
  for (auto _ : state) benchmark::DoNotOptimize(match_arg_value(role_value, value, host));
}
BENCHMARK(BM_MatchArgValue)->DenseRange(0, 5);

std::shared_ptr<const ResourceDefinition> resource(std::string_view name, std::vector<std::string> fields) {
  std::vector<FieldRule> args;
  for (auto& field : fields) args.push_back(FieldRule{std::move(field), Wildcard::Wildcard});
  return new_resource_definition(name, std::move(args), {});
}

struct Fixture {
  Fixture() {
    const std::vector<std::shared_ptr<const ResourceDefinition>> defs = {
        resource("jobs", {"org", "env"}),
        resource("logs", {"org"}),
        resource("buckets", {"org", "region", "tier"}),
        resource("services", {"org", "env"}),
        resource("reports", {"org"}),
    };
    for (const auto& def : defs) host.resources[*def->resource_name] = def;
    // Each entry names a resource of its own, so the root holds 20 permissions.
    int made = 0;
    auto entries = [&defs, &made](int count) {
      std::vector<PermissionEntry> out;
      for (int i = 0; i < count; ++i, ++made) {
        const auto& def = defs[static_cast<std::size_t>(made) % defs.size()];
        ArgMap fixed;
        fixed.insert_or_assign("org", make_shared_text("org" + std::to_string(made)));
        if (made % 3 == 0) fixed.insert_or_assign("tier", make_shared_text("gold"));
        out.push_back(PermissionEntry{std::move(fixed),
                                      std::make_shared<const PermissionDefinition>(PermissionDefinition{def}),
                                      ActionSet(1u << (made % 5))});
      }
      return out;
    };
    // Three levels, 8 + 4 + 4 + 4 = 20 permission entries.
    const auto leaf = new_role_definition("auditor", entries(4), {"team"}, {});
    const auto ops = new_role_definition("operator", entries(4), {}, {leaf});
    const auto viewer = new_role_definition("viewer", entries(4), {}, {});
    admin = new_role_definition("admin", entries(8), {"org", "env"}, {ops, viewer});
    host.roles["admin"] = admin;
    host.roles["viewer"] = viewer;
  }

  BenchHost host;
  RoleDefinitionRef admin;
};

const char kPermission[] = "r+w:buckets/acme,eu-west-1,{tier=gold}";
const char kDeniedPermission[] = "r+w:archives/acme,eu-west-1";
const char kSignature[] = "admin/acme,prod";

// Times `call` after one warm-up call: with the caches enabled the loop sees
// only hits; with a budget of 0 every call builds afresh.
template <class Call>
void time_calls(benchmark::State& state, Call&& call) {
  benchmark::DoNotOptimize(call());
  AllocationCounter counter(state);
  for (auto _ : state) benchmark::DoNotOptimize(call());
}

void BM_PermissionBuild(benchmark::State& state, std::uint64_t budget) {
  Fixture fixture;
  EngineCaches caches;
  configure_caches(caches, budget, budget);
  time_calls(state, [&] { return build_permission_shared(caches, fixture.host, kPermission); });
}
BENCHMARK_CAPTURE(BM_PermissionBuild, cache_hit, kDefaultPermissionBudget);
BENCHMARK_CAPTURE(BM_PermissionBuild, cold, 0);

// A resource the definitions lack: the denial travels back as an error that
// carries nothing, so it must cost no more allocations than the parse.
void BM_PermissionDenied(benchmark::State& state) {
  Fixture fixture;
  EngineCaches caches;
  time_calls(state, [&] { return build_permission_cached(caches, fixture.host, kDeniedPermission); });
}
BENCHMARK(BM_PermissionDenied);

// The parsing step alone of the cold build above.
void BM_PermissionParseStep(benchmark::State& state) {
  time_calls(state, [] { return read_permission_clause(kPermission); });
}
BENCHMARK(BM_PermissionParseStep);

// A three-level tree with 20 permission entries, each on a resource of its own.
void BM_RoleBuild(benchmark::State& state, std::uint64_t budget) {
  Fixture fixture;
  EngineCaches caches;
  configure_caches(caches, budget, budget);
  const auto call = [&] { return build_role_from_signature(caches, fixture.admin, kSignature); };
  const Result<RoleRef> probe = call();
  if (!probe.ok()) std::abort();
  state.counters["permissions"] = static_cast<double>(probe.value()->permissions.size());
  time_calls(state, call);
}
BENCHMARK_CAPTURE(BM_RoleBuild, cache_hit, kDefaultRoleBudget);
BENCHMARK_CAPTURE(BM_RoleBuild, cold, 0);

// Cold builds of nested roles over a leaf of distinct resources, every level
// merging them all: 6 levels of 100 fit the build memory a thread keeps, so
// only the built records allocate; 64 levels of 2,000 do not, and regrow it
// on every build.
void BM_RoleTreeBuild(benchmark::State& state) {
  const auto jobs = new_resource_definition("jobs", {{"org", Wildcard::Wildcard}}, {});
  std::vector<PermissionEntry> entries;
  for (std::int64_t i = 0; i < state.range(1); ++i) {
    ArgMap fixed;
    fixed.insert_or_assign("org", make_shared_text("org" + std::to_string(i)));
    entries.push_back(PermissionEntry{
        std::move(fixed), std::make_shared<const PermissionDefinition>(PermissionDefinition{jobs}), 1});
  }
  RoleDefinitionRef tree = new_role_definition("leaf", std::move(entries), {}, {});
  for (std::int64_t i = 1; i < state.range(0); ++i) tree = new_role_definition("level", {}, {}, {tree});
  time_calls(state, [&] { return build_role_tree(tree, {}); });
}
BENCHMARK(BM_RoleTreeBuild)->Args({6, 100})->Args({64, 2000});

// One permission of a token check: the walk passes an unknown role and one
// that does not grant before the granting one. Warm, the permission and the
// claim's roles come from the caches; cold (budgets of 0), each call builds
// them all, as a check after a cache clear does.
void BM_ClaimGrants(benchmark::State& state, std::uint64_t budget) {
  Fixture fixture;
  fixture.host.claim = {"ghost/acme", "viewer", "admin/acme,prod"};
  EngineCaches caches;
  configure_caches(caches, budget, budget);
  const char permission_text[] = "deploy:logs/org16";
  time_calls(state, [&] {
    const auto permission = build_permission_shared(caches, fixture.host, permission_text);
    if (!permission.ok()) std::abort();
    const Result<bool> granted =
        claim_grants(caches, fixture.host, fixture.host, permission.value()->permission, fixture.host);
    if (!granted.ok() || !granted.value()) std::abort();
    return granted.value();
  });
}
BENCHMARK_CAPTURE(BM_ClaimGrants, warm, kDefaultRoleBudget);
BENCHMARK_CAPTURE(BM_ClaimGrants, cold, 0);

// Two equal role-definition chains that share no record: the time per level
// should stay flat as the depth grows, and the walk allocates only its stack.
RoleDefinitionRef definition_chain(std::int64_t levels) {
  RoleDefinitionRef chain = new_role_definition("level", {}, {"org"}, {});
  for (std::int64_t i = 1; i < levels; ++i) chain = new_role_definition("level", {}, {"org"}, {chain});
  return chain;
}

void BM_RoleDefinitionsEqual(benchmark::State& state) {
  const RoleDefinitionRef left = definition_chain(state.range(0));
  const RoleDefinitionRef right = definition_chain(state.range(0));
  {
    AllocationCounter counter(state);
    for (auto _ : state) {
      const Result<bool> equal = role_definitions_equal(*left, *right);
      if (!equal.ok() || !equal.value()) std::abort();
    }
  }
  state.counters["per_level"] =
      benchmark::Counter(static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RoleDefinitionsEqual)->Arg(10)->Arg(100)->Arg(1000);

// hash(), == and `in` between two Permission instances: two equal permissions
// whose values are separate lists, so equality compares the bytes. None of the
// three may allocate.
Permission bench_permission(std::string_view org, ActionSet actions) {
  const FieldRule fields[] = {{"org", Wildcard::PartialWildcard}, {"env", Wildcard::Specified}};
  return Permission{
      new_resource(intern_resource_type("jobs", fields), {make_shared_text(org), make_shared_text("prod")}),
      make_shared_text("jobs"), actions};
}

constexpr SipKey kBenchKey{0x0123456789abcdefULL, 0xfedcba9876543210ULL};

void BM_PermissionIdentity(benchmark::State& state) {
  BenchHost host;
  const Permission granting = bench_permission("acme-*", action_bit(Action::R) | action_bit(Action::W));
  const Permission requested = bench_permission("acme-eu", action_bit(Action::R));
  const Permission equal = bench_permission("acme-eu", action_bit(Action::R));
  AllocationCounter counter(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(permission_keyed_hash(requested, kBenchKey));
    benchmark::DoNotOptimize(permissions_equal(requested, equal));
    benchmark::DoNotOptimize(permission_grants(granting, requested, host));
  }
}
BENCHMARK(BM_PermissionIdentity);

}  // namespace
}  // namespace brevink

BENCHMARK_MAIN();
