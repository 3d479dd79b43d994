#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/budget_cache.h"
#include "engine/text_hash.h"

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

}  // namespace
}  // namespace brevink
