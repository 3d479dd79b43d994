// Throughput of the YAML reader's core (pre-checks and construction, no host
// conversion) on two generated texts of about 1 MB each, beside libyaml's
// bare event parse of the same texts.
#include <benchmark/benchmark.h>

#include <string>

#include "yaml/libyaml.h"
#include "yaml/load.h"

namespace {

constexpr std::size_t kTargetBytes = 1 << 20;

// Many roles, each a list of permission clauses and sub-role names.
std::string roles_text() {
  std::string text;
  for (int role = 0; text.size() < kTargetBytes; ++role) {
    std::string n = std::to_string(role);
    text += "role_" + n + "/team,env:\n";
    text += "  - r+w:jobs/team,env_" + n + "\n";
    text += "  - r:builds/team,*\n";
    text += "  - deploy+r:services/team,svc_" + n + ",{region=eu}\n";
    text += "  - execute:pipelines/*\n";
    text += "  - viewer_" + std::to_string(role % 50) + "\n";
  }
  return text;
}

// Ints, floats, booleans, timestamps, quoted and plain strings in nested
// mappings.
std::string mixed_scalars_text() {
  std::string text;
  for (int item = 0; text.size() < kTargetBytes; ++item) {
    std::string n = std::to_string(item);
    text += "item_" + n + ":\n";
    text += "  count: " + std::to_string(item * 37) + "\n";
    text += "  ratio: " + std::to_string(item % 1000) + ".25\n";
    text += "  enabled: " + std::string(item % 2 ? "true" : "no") + "\n";
    text += "  created: 2001-12-14 21:59:43.10 -05:00\n";
    text += "  day: 2002-12-" + std::to_string(10 + item % 18) + "\n";
    text += "  name: \"quoted name " + n + "\"\n";
    text += "  label: plain label text " + n + "\n";
    text += "  limits:\n";
    text += "    low: -" + std::to_string(item % 97) + "\n";
    text += "    mask: 0x1F\n";
    text += "    scale: 1.0e+5\n";
    text += "    note: ~\n";
  }
  return text;
}

void run(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto document = brevink::load_document(text);
    if (!document.ok()) {
      state.SkipWithError(document.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(document.value().root());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The baseline: libyaml's own event parse of the same text with nothing built,
// the floor under any reader on top of it.
void run_libyaml_events(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    brevink::YamlParser parser(text);
    brevink::YamlEvent event;
    while (event.next(parser) && event->type != YAML_STREAM_END_EVENT) {
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

const std::string& roles() {
  static const std::string text = roles_text();
  return text;
}

const std::string& mixed_scalars() {
  static const std::string text = mixed_scalars_text();
  return text;
}

void BM_LoadRoles(benchmark::State& state) { run(state, roles()); }
BENCHMARK(BM_LoadRoles)->Unit(benchmark::kMillisecond);

void BM_LibyamlEventsRoles(benchmark::State& state) { run_libyaml_events(state, roles()); }
BENCHMARK(BM_LibyamlEventsRoles)->Unit(benchmark::kMillisecond);

void BM_LoadMixedScalars(benchmark::State& state) { run(state, mixed_scalars()); }
BENCHMARK(BM_LoadMixedScalars)->Unit(benchmark::kMillisecond);

void BM_LibyamlEventsMixedScalars(benchmark::State& state) { run_libyaml_events(state, mixed_scalars()); }
BENCHMARK(BM_LibyamlEventsMixedScalars)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
