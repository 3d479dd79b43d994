// What a thread keeps of its role-build scratch once a build ends: the memory
// of realistic builds, for the next one to reuse, but never more than the
// bound, however large a build it served. The heap is read from outside the
// engine, and the two properties of Abseil's table that the bound counts on
// are checked against the Abseil of the build.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/build/build_scratch.h"
#include "engine/build/role_build.h"
#include "heap_use.h"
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

std::int64_t heap_in_use() { return static_cast<std::int64_t>(testing::heap_bytes_in_use()); }

// What a fresh thread's heap use has grown by after each of `builds`, its
// built role dropped: the scratch the thread keeps, since nothing else on the
// thread outlives a build.
std::vector<std::int64_t> kept_after(const std::vector<std::pair<RoleDefinitionRef, ArgMap>>& builds) {
  std::vector<std::int64_t> kept;
  kept.reserve(builds.size());
  std::thread([&] {
    const std::int64_t start = heap_in_use();
    for (const auto& [definition, args] : builds) {
      must(build_role_tree(definition, args));
      kept.push_back(heap_in_use() - start);
    }
  }).join();
  return kept;
}

// The huge build's lists hold megabytes while it runs.
TEST(BuildScratch, AHugeBuildLeavesAtMostTheBound) {
  constexpr auto kBound = static_cast<std::int64_t>(kKeptScratchBytes);
  const std::vector<std::int64_t> kept = kept_after({
      {wide_chain(64, 2000), many_keywords(3000)},
      {wide_chain(3, 20), many_keywords(2)},
  });
  EXPECT_LE(kept[0], kBound);
  EXPECT_LE(kept[1], kBound);
}

// A realistic build grows the scratch once; the same build again finds all
// it needs, and a larger one within the bound keeps what it grew.
TEST(BuildScratch, BuildsWithinTheBoundKeepTheirMemory) {
  const auto small = std::make_pair(wide_chain(3, 20), many_keywords(2));
  const auto larger = std::make_pair(wide_chain(6, 100), many_keywords(10));
  const std::vector<std::int64_t> kept = kept_after({small, small, larger, small});
  EXPECT_GT(kept[0], 0);
  EXPECT_EQ(kept[1], kept[0]);
  EXPECT_GT(kept[2], kept[1]);
  EXPECT_LE(kept[2], static_cast<std::int64_t>(kKeptScratchBytes));
  EXPECT_EQ(kept[3], kept[2]);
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

// An allocator that counts the bytes its tables hold, so the layout of the
// memo's table can be read without touching the process's heap figures.
template <class T>
struct CountingAllocator {
  using value_type = T;
  explicit CountingAllocator(std::size_t* live) : live(live) {}
  template <class U>
  CountingAllocator(const CountingAllocator<U>& other) : live(other.live) {}
  T* allocate(std::size_t count) {
    *live += count * sizeof(T);
    return std::allocator<T>{}.allocate(count);
  }
  void deallocate(T* pointer, std::size_t count) {
    *live -= count * sizeof(T);
    std::allocator<T>{}.deallocate(pointer, count);
  }
  template <class U>
  bool operator==(const CountingAllocator<U>& other) const {
    return live == other.live;
  }
  std::size_t* live;
};

// The memo's table with the same entries, hash and equality, counted.
using CountedHeads = absl::flat_hash_map<MemoHeads::key_type, MemoHeads::mapped_type, MemoHeads::hasher,
                                         MemoHeads::key_equal, CountingAllocator<MemoHeads::value_type>>;

struct TableState {
  std::size_t capacity;
  std::size_t bytes;
};

// A table grown by insertion to at least `capacity` slots, then cleared.
std::pair<TableState, TableState> grown_then_cleared(std::size_t capacity) {
  std::size_t live = 0;
  CountedHeads heads(0, MemoHeads::hasher(), MemoHeads::key_equal(),
                     CountingAllocator<MemoHeads::value_type>(&live));
  for (std::uint64_t key = 0; heads.capacity() < capacity; ++key) heads.emplace(key, 0);
  const TableState grown{heads.capacity(), live};
  heads.clear();
  return {grown, TableState{heads.capacity(), live}};
}

// The kept bound counts the memo's table as kMemoHeadBytes a slot and as
// freed by clear() past kMemoHeadsKeptByClear slots; an Abseil that lays out
// or clears its tables otherwise fails here rather than outgrowing the bound
// unseen.
TEST(BuildScratch, TheMemoTableIsLaidOutAndClearedAsTheBoundCounts) {
  const auto [largest_kept, kept_cleared] = grown_then_cleared(kMemoHeadsKeptByClear);
  const auto [smallest_freed, freed_cleared] = grown_then_cleared(kMemoHeadsKeptByClear + 1);
  ASSERT_EQ(largest_kept.capacity, kMemoHeadsKeptByClear);
  EXPECT_EQ(kept_cleared.capacity, largest_kept.capacity);
  EXPECT_EQ(kept_cleared.bytes, largest_kept.bytes);
  EXPECT_EQ(freed_cleared.capacity, 0u);
  EXPECT_EQ(freed_cleared.bytes, 0u);
  const std::size_t added_slots = smallest_freed.capacity - largest_kept.capacity;
  EXPECT_EQ(smallest_freed.bytes - largest_kept.bytes, added_slots * kMemoHeadBytes);
}

}  // namespace
}  // namespace brevink
