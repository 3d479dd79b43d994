// The byte-budgeted LRU cache: hits and misses, eviction order, admission,
// clearing, and an eviction whose list of displaced values cannot grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/memory/budget_cache.h"
#include "engine/base/text_hash.h"

namespace brevink {
namespace {

struct TextTraits {
  using Key = std::string;
  using Value = std::shared_ptr<const int>;
  using View = std::string_view;
  static std::size_t hash(const Key& key) { return TextHash{}(key); }
  static std::size_t hash(const View& view) { return TextHash{}(view); }
  static bool equal(const Key& a, const Key& b) { return a == b; }
  static bool equal(const Key& a, const View& b) { return a == b; }
};
using Cache = BudgetCache<TextTraits>;

std::shared_ptr<const int> boxed(int value) { return std::make_shared<const int>(value); }

// Entries charged exactly `cost` bytes in all.
void put(Cache& cache, std::string key, int value, std::uint64_t cost) {
  cache.put(std::move(key), boxed(value), cost - kEntryOverhead);
}

std::vector<std::string> present(Cache& cache, const std::vector<std::string>& keys) {
  std::vector<std::string> found;
  for (const auto& key : keys) {
    if (cache.get(key)) found.push_back(key);
  }
  return found;
}

TEST(BudgetCache, MissThenHitWithCounters) {
  Cache cache(1 << 20);
  EXPECT_FALSE(cache.get("a"));
  put(cache, "a", 7, 100);
  const auto hit = cache.get("a");
  ASSERT_TRUE(hit);
  EXPECT_EQ(**hit, 7);
  EXPECT_EQ(cache.counters(), (CacheCounters{1, 100, 1 << 20, 1, 1}));
}

std::vector<std::string> numbered(int count) {
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) keys.push_back("k" + std::to_string(i));
  return keys;
}

// Budget 3200 admits entries of up to 100 bytes, and holds 32 of them.
TEST(BudgetCache, EvictsLeastRecentlyUsedFirst) {
  Cache cache(3200);
  for (const auto& key : numbered(32)) put(cache, key, 0, 100);
  ASSERT_TRUE(cache.get("k0"));  // k1 is now the oldest
  put(cache, "new1", 1, 100);
  put(cache, "new2", 2, 100);
  EXPECT_EQ(cache.counters().entries, 32u);
  EXPECT_EQ(cache.counters().bytes, 3200u);
  EXPECT_EQ(present(cache, {"k0", "k1", "k2", "k3", "new1", "new2"}),
            (std::vector<std::string>{"k0", "k3", "new1", "new2"}));
}

TEST(BudgetCache, ReplacingAKeyRecostsItAndMakesItNewest) {
  Cache cache(3200);
  for (const auto& key : numbered(32)) put(cache, key, 0, 100);
  put(cache, "k0", 3, 60);
  EXPECT_EQ(cache.counters().bytes, 3160u);
  EXPECT_EQ(cache.counters().entries, 32u);
  put(cache, "new", 4, 100);  // 3260 bytes: k1 goes
  EXPECT_EQ(present(cache, {"k0", "k1", "k2", "new"}), (std::vector<std::string>{"k0", "k2", "new"}));
  EXPECT_EQ(**cache.get("k0"), 3);
}

TEST(BudgetCache, AdmissionIsAThirtySecondOfTheBudget) {
  Cache cache(3200);
  put(cache, "fits", 1, 100);
  put(cache, "over", 2, 101);
  EXPECT_EQ(present(cache, {"fits", "over"}), (std::vector<std::string>{"fits"}));
  // Below 1312 bytes even the bare overhead exceeds the share.
  Cache tiny(1311);
  tiny.put("k", boxed(1), 0);
  EXPECT_EQ(tiny.counters().entries, 0u);
  Cache smallest(1312);
  smallest.put("k", boxed(1), 0);
  EXPECT_EQ(smallest.counters().entries, 1u);
}

TEST(BudgetCache, BudgetZeroStoresNothingAndCountsMisses) {
  Cache cache(0);
  for (int i = 0; i < 3; ++i) {
    cache.put("k", boxed(i), 0);
    EXPECT_FALSE(cache.get("k"));
  }
  EXPECT_EQ(cache.counters(), (CacheCounters{0, 0, 0, 0, 3}));
}

TEST(BudgetCache, CostsSaturateInsteadOfWrapping) {
  Cache cache(UINT64_MAX);
  cache.put("huge", boxed(1), UINT64_MAX - 10);
  EXPECT_EQ(cache.counters().entries, 0u);
}

TEST(BudgetCache, ClearAndConfigureEmptyAndReleaseValues) {
  Cache cache(3200);
  const auto value = boxed(9);
  cache.put("a", value, 10);
  put(cache, "b", 1, 100);
  ASSERT_TRUE(cache.get("a"));
  EXPECT_EQ(value.use_count(), 2);
  cache.clear();
  EXPECT_EQ(value.use_count(), 1);
  EXPECT_EQ(cache.counters(), (CacheCounters{0, 0, 3200, 0, 0}));
  put(cache, "c", 1, 100);
  EXPECT_TRUE(cache.get("c"));
  cache.configure(64000);
  EXPECT_EQ(cache.counters(), (CacheCounters{0, 0, 64000, 0, 0}));
  put(cache, "d", 1, 2000);
  EXPECT_EQ(cache.counters().entries, 1u);
}

TEST(BudgetCache, EvictedValuesAreReleasedAndNodesReused) {
  Cache cache(3200);
  const auto first = boxed(1);
  cache.put("first", first, 100 - kEntryOverhead);
  for (int i = 0; i < 100; ++i) put(cache, "k" + std::to_string(i), i, 100);
  EXPECT_EQ(first.use_count(), 1);
  EXPECT_EQ(cache.counters().entries, 32u);
  EXPECT_EQ(cache.counters().bytes, 3200u);
}

// The allocator given through the cache's test seam for its displaced values:
// its heap runs out on demand.
bool allocations_fail = false;

template <class T>
struct FailingAllocator {
  using value_type = T;
  FailingAllocator() = default;
  template <class U>
  FailingAllocator(const FailingAllocator<U>&) {}
  T* allocate(std::size_t count) {
    if (allocations_fail) throw std::bad_alloc();
    return std::allocator<T>{}.allocate(count);
  }
  void deallocate(T* pointer, std::size_t count) { std::allocator<T>{}.deallocate(pointer, count); }
  template <class U>
  bool operator==(const FailingAllocator<U>&) const {
    return true;
  }
};

// Budget 6400 holds 128 entries of 50 bytes; one of 200 evicts four, and the
// third no longer fits the displaced list's inline room. The failed growth
// must leave every entry either in the cache or released, never lost between.
TEST(BudgetCache, AnEvictionThatCannotGrowItsListLosesNoEntry) {
  std::vector<std::shared_ptr<const int>> values;
  {
    BudgetCache<TextTraits, FailingAllocator> cache(6400);
    for (const auto& key : numbered(128)) {
      values.push_back(boxed(0));
      cache.put(key, values.back(), 50 - kEntryOverhead);
    }
    values.push_back(boxed(1));
    allocations_fail = true;
    EXPECT_THROW(cache.put("big", values.back(), 200 - kEntryOverhead), std::bad_alloc);
    allocations_fail = false;
    const std::size_t held =
        std::count_if(values.begin(), values.end(), [](const auto& value) { return value.use_count() > 1; });
    EXPECT_EQ(cache.counters().entries, held);
    cache.put("after", boxed(2), 50 - kEntryOverhead);
    EXPECT_LE(cache.counters().bytes, 6400u);
  }
  for (const auto& value : values) EXPECT_EQ(value.use_count(), 1);
}

}  // namespace
}  // namespace brevink
