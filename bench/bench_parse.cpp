// Parsing of permission strings and role bodies, and interning of resource
// types (a hit on a known type, and a miss that adds one).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/model/parse.h"
#include "engine/model/resource_type.h"

namespace brevink {
namespace {

const std::vector<std::string> kPermissions = {
    "r:jobs/acme,prod",
    "r+w:jobs/acme,eu,{team=core}",
    "d+r+w:buckets/acme-data-lake,eu-west-1,raw,{owner = data-platform, tier=gold}",
    "deploy:services/checkout",
    "execute+r:pipelines/acme,nightly-build,*",
};

const std::vector<std::string> kBody = {
    "r+w:jobs/org,{env=prod}",
    "r:logs/org",
    "viewer/org",
    "d+r+w:buckets/org,eu-west-1,{tier=gold}",
    "deploy+r:services/org",
    "auditor",
    "r+r+w:reports/org",
    "execute:pipelines/org,{schedule = nightly}",
};

void BM_ParsePermissionClause(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    auto parsed = parse_permission_clause(kPermissions[i++ % kPermissions.size()]);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParsePermissionClause);

void BM_ParseRoleBody(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = parse_role_body(std::span<const std::string>(kBody));
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBody.size()));
}
BENCHMARK(BM_ParseRoleBody);

const std::vector<FieldRuleView> kFields = {
    {"org", Wildcard::Wildcard}, {"env", Wildcard::PartialWildcard}, {"team", Wildcard::Specified}};

void BM_InternResourceTypeHit(benchmark::State& state) {
  benchmark::DoNotOptimize(intern_resource_type("bench_jobs", kFields));
  for (auto _ : state) benchmark::DoNotOptimize(intern_resource_type("bench_jobs", kFields));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternResourceTypeHit);

// Every miss stays in the registry for good, so the run is bounded.
constexpr std::int64_t kMisses = 200000;

void BM_InternResourceTypeMiss(benchmark::State& state) {
  static std::int64_t round = 0;
  std::vector<std::string> names;
  names.reserve(kMisses);
  for (std::int64_t i = 0; i < kMisses; ++i) {
    names.push_back("bench_miss_" + std::to_string(round) + "_" + std::to_string(i));
  }
  ++round;
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(intern_resource_type(names[i++], kFields));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternResourceTypeMiss)->Iterations(kMisses);

}  // namespace
}  // namespace brevink

BENCHMARK_MAIN();
