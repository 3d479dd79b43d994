// What a thread keeps of its role-build scratch once a build ends: the memory
// of realistic builds, for the next one to reuse, but never more than the
// bound, however large a build it served.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/build/build_scratch.h"
#include "engine/build/role_build.h"
#include "memory_host.h"

namespace brevink {
namespace {

using testing::entry;
using testing::keywords;
using testing::must;
using testing::resource_definition;
using testing::role_definition;

constexpr ActionSet kR = 8;

std::shared_ptr<const ResourceDefinition> jobs() {
  static const auto definition = resource_definition("scratch_jobs", {{"org", Wildcard::Wildcard}});
  return definition;
}

// `levels` nested definitions over a leaf of `resources` distinct resources:
// every level merges them all, so each frame's index grows to hold them.
RoleDefinitionRef wide_chain(int levels, int resources) {
  std::vector<PermissionEntry> entries;
  for (int i = 0; i < resources; ++i)
    entries.push_back(entry(jobs(), kR, {{"org", "o" + std::to_string(i)}}));
  RoleDefinitionRef definition = role_definition("leaf", {}, std::move(entries));
  for (int i = 1; i < levels; ++i) definition = role_definition("level", {}, {}, {definition});
  return definition;
}

ArgMap many_keywords(int count) {
  ArgMap args;
  for (int i = 0; i < count; ++i) args.insert_or_assign("k" + std::to_string(i), make_shared_text("v"));
  return args;
}

// The scratch a thread holds after each of `builds`, in order.
std::vector<std::size_t> retained_after(const std::vector<std::pair<RoleDefinitionRef, ArgMap>>& builds) {
  std::vector<std::size_t> retained;
  std::thread([&] {
    for (const auto& [definition, args] : builds) {
      must(build_role_tree(definition, args));
      retained.push_back(thread_scratch_retained_bytes());
    }
  }).join();
  return retained;
}

TEST(BuildScratch, AHugeBuildLeavesAtMostTheBound) {
  const std::vector<std::size_t> retained = retained_after({
      {wide_chain(64, 2000), many_keywords(3000)},
      {wide_chain(3, 20), many_keywords(2)},
  });
  EXPECT_LE(retained[0], kKeptScratchBytes);
  EXPECT_LE(retained[1], kKeptScratchBytes);
}

// A realistic build grows the scratch once; the same build again finds all
// it needs, and a larger one within the bound keeps what it grew.
TEST(BuildScratch, BuildsWithinTheBoundKeepTheirMemory) {
  const auto small = std::make_pair(wide_chain(3, 20), many_keywords(2));
  const auto larger = std::make_pair(wide_chain(6, 100), many_keywords(10));
  const std::vector<std::size_t> retained = retained_after({small, small, larger, small});
  EXPECT_GT(retained[0], 0u);
  EXPECT_EQ(retained[1], retained[0]);
  EXPECT_GT(retained[2], retained[1]);
  EXPECT_LE(retained[2], kKeptScratchBytes);
  EXPECT_EQ(retained[3], retained[2]);
}

// A build past the bound leaves the thread's lists empty, so the next build
// grows them again in the middle of its work: a sub-role's keyword clash is
// still found there.
TEST(BuildScratch, AClashAfterALargeBuildIsStillFound) {
  const auto leaf = role_definition("leaf", {"org", "env"});
  const auto top = role_definition("top", {"env"}, {}, {role_definition("mid", {}, {}, {leaf})});
  std::vector<std::string> clashes;
  std::thread([&] {
    for (int round = 0; round < 2; ++round) {
      must(build_role_tree(wide_chain(2, 10), many_keywords(3000)));
      Result<BuiltRole> built = build_role_tree(top, keywords({{"env", "eu"}}));
      clashes.push_back(built.ok() ? "built" : built.error().text());
    }
  }).join();
  EXPECT_EQ(clashes, (std::vector<std::string>{"env", "env"}));
}

}  // namespace
}  // namespace brevink
