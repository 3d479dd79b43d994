// Loading the two definition files from their text (reading the YAML, then
// walking the tree into resource and role definitions) against reading the
// same two texts alone, on a roles file of about 1 MB.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/model/engine_host.h"
#include "yaml/load.h"
#include "yaml/resources_file.h"
#include "yaml/roles_file.h"

namespace {

using namespace brevink;

constexpr std::size_t kTargetBytes = 1 << 20;
constexpr int kViewerRoles = 50;

const std::string& resources_text() {
  static const std::string text =
      "jobs: {team: specified, env: partial_wildcard}\n"
      "builds: {team: specified, job: wildcard}\n"
      "services: {team: specified, svc: partial_wildcard, additional_actions: [deploy]}\n"
      "pipelines:\n  name: wildcard\n  additional_actions: [execute]\n";
  return text;
}

// Shared viewer roles first, then roles that each name one of them.
const std::string& roles_text() {
  static const std::string text = [] {
    std::string out;
    for (int viewer = 0; viewer < kViewerRoles; ++viewer) {
      out += "viewer_" + std::to_string(viewer) + "/team:\n  - r:jobs/team,*\n  - r:builds/team,*\n";
    }
    for (int role = 0; out.size() < kTargetBytes; ++role) {
      const std::string n = std::to_string(role);
      out += "role_" + n + "/team,env:\n";
      out += "  - r+w:jobs/team,env_" + n + "\n";
      out += "  - r:builds/team,*\n";
      out += "  - deploy+r:services/team,svc_" + n + ",{region=eu}\n";
      out += "  - execute:pipelines/*\n";
      out += "  - viewer_" + std::to_string(role % kViewerRoles) + "\n";
    }
    return out;
  }();
  return text;
}

class MapResources final : public ResourceLookup {
 public:
  explicit MapResources(const ResourceDefinitionMap& map) : map_(map) {}
  Result<std::shared_ptr<const ResourceDefinition>> lookup_resource_definition(
      std::string_view name) override {
    const auto found = map_.find(name);
    if (found == map_.end()) return std::shared_ptr<const ResourceDefinition>();
    return found->second;
  }

 private:
  const ResourceDefinitionMap& map_;
};

std::int64_t processed_bytes(const benchmark::State& state) {
  return static_cast<std::int64_t>(state.iterations() * (resources_text().size() + roles_text().size()));
}

struct Documents {
  YamlDocument resources;
  YamlDocument roles;
};

// Both texts read into YAML trees, or nothing once the benchmark is stopped.
std::optional<Documents> read_both(benchmark::State& state) {
  auto resources = load_document(resources_text());
  auto roles = load_document(roles_text());
  if (!resources.ok() || !roles.ok()) {
    state.SkipWithError("the reader refused a text");
    return std::nullopt;
  }
  return Documents{std::move(resources).value(), std::move(roles).value()};
}

// The baseline: both texts read and nothing more.
void BM_ReadYamlAlone(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<Documents> documents = read_both(state);
    if (!documents) break;
    benchmark::DoNotOptimize(documents->roles.root());
  }
  state.SetBytesProcessed(processed_bytes(state));
}
BENCHMARK(BM_ReadYamlAlone)->Unit(benchmark::kMillisecond);

void BM_LoadDefinitions(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<Documents> documents = read_both(state);
    if (!documents) break;
    auto resources = resources_from_document(documents->resources.root());
    if (!resources.ok()) {
      state.SkipWithError(resources.error().text().c_str());
      break;
    }
    MapResources lookup(resources.value());
    auto roles = roles_from_document(documents->roles.root(), lookup);
    if (!roles.ok()) {
      state.SkipWithError(roles.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(roles.value().size());
  }
  state.SetBytesProcessed(processed_bytes(state));
}
BENCHMARK(BM_LoadDefinitions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
