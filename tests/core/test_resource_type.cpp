#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/hash_seed.h"
#include "engine/model/resource_type.h"

namespace brevink {
namespace {

constexpr Wildcard W = Wildcard::Wildcard;
constexpr Wildcard P = Wildcard::PartialWildcard;
constexpr Wildcard S = Wildcard::Specified;

ResourceTypeRef intern(std::string_view name, std::vector<FieldRuleView> fields) {
  return intern_resource_type(name, fields);
}

std::vector<FieldRule> fields_of(const ResourceTypeRef& type) { return type->fields; }

std::vector<SharedText> texts(std::initializer_list<std::string_view> values) {
  std::vector<SharedText> out;
  for (std::string_view v : values) out.push_back(make_shared_text(v));
  return out;
}

TEST(TypeRegistry, FieldOrderDoesNotMatterAndTheFirstOrderStays) {
  const auto first = intern("reg_jobs", {{"org", W}, {"env", S}});
  const auto again = intern("reg_jobs", {{"env", S}, {"org", W}});
  EXPECT_EQ(first, again);
  EXPECT_TRUE(first->interned);
  EXPECT_EQ(*first->name, "reg_jobs");
  EXPECT_EQ(fields_of(again), (std::vector<FieldRule>{{"org", W}, {"env", S}}));
}

TEST(TypeRegistry, AnotherRuleFieldOrNameGivesAnotherType) {
  const auto base = intern("reg_other", {{"org", W}, {"env", W}});
  const std::vector<std::pair<std::string_view, std::vector<FieldRuleView>>> others = {
      {"reg_other", {{"org", S}, {"env", W}}},
      {"reg_other", {{"org", W}, {"env", W}, {"team", W}}},
      {"reg_other", {{"org", W}}},
      {"reg_other", {{"org", W}, {"envx", W}}},
      {"reg_Other", {{"org", W}, {"env", W}}},
      // A field name must not run into the next one when keys are compared.
      {"reg_other", {{"orge", W}, {"nv", W}}},
  };
  std::set<const ResourceType*> seen = {base.get()};
  for (const auto& [name, fields] : others) {
    EXPECT_TRUE(seen.insert(intern(name, fields).get()).second) << name;
  }
}

TEST(TypeRegistry, ARepeatedFieldTakesTheLaterRuleAtItsFirstPlace) {
  const auto type = intern("reg_repeat", {{"org", W}, {"env", P}, {"org", S}});
  EXPECT_EQ(fields_of(type), (std::vector<FieldRule>{{"org", S}, {"env", P}}));
  EXPECT_EQ(type, intern("reg_repeat", {{"env", P}, {"org", S}}));
}

// Short lists are collected by a linear search, longer ones through a map;
// both give the same list.
TEST(CollectFieldRules, ARepeatedNameKeepsItsPlaceAndTakesTheLaterRuleAtAnyLength) {
  for (const std::size_t count : {3, 6, 7, 12}) {
    std::vector<FieldRule> pairs;
    for (std::size_t i = 0; i < count; ++i) pairs.push_back({"f" + std::to_string(i), W});
    const std::string last = "f" + std::to_string(count - 1);
    pairs.push_back({"f0", S});
    pairs.push_back({last, P});
    std::vector<FieldRuleView> expected;
    for (std::size_t i = 0; i < count; ++i) expected.push_back({pairs[i].name, W});
    expected.front().rule = S;
    expected.back().rule = P;
    const CollectedFieldRules collected = collect_field_rules(pairs);
    EXPECT_EQ(std::vector<FieldRuleView>(collected.begin(), collected.end()), expected) << count;
  }
}

TEST(TypeRegistry, OwnedAndBorrowedFieldListsMeetInOneType) {
  const std::vector<FieldRule> owned = {{"b", W}, {"a", S}};
  EXPECT_EQ(intern_resource_type("reg_owned", owned), intern("reg_owned", {{"a", S}, {"b", W}}));
}

TEST(TypeRegistry, ConcurrentFirstUsesShareOneType) {
  std::vector<std::thread> threads;
  std::vector<ResourceTypeRef> got(8);
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&got, i] {
      for (int n = 0; n < 200; ++n) got[i] = intern("reg_race_" + std::to_string(n), {{"a", W}});
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& type : got) EXPECT_EQ(type, got[0]);
}

TEST(BareType, IsOneUninternedTypeApartFromTheRegistry) {
  const auto& bare = bare_resource_type();
  EXPECT_EQ(bare, bare_resource_type());
  EXPECT_EQ(*bare->name, "Resource");
  EXPECT_TRUE(bare->fields.empty());
  EXPECT_FALSE(bare->interned);
  const auto named_alike = intern("Resource", {});
  EXPECT_NE(named_alike, bare);
  EXPECT_TRUE(named_alike->interned);
}

TEST(PrivateType, CollectsFieldsAndStaysOutOfTheRegistry) {
  const std::vector<FieldRuleView> fields = {{"org", W}, {"org", P}};
  const auto one = new_private_resource_type("reg_private", fields);
  const auto two = new_private_resource_type("reg_private", fields);
  EXPECT_NE(one, two);
  EXPECT_FALSE(one->interned);
  EXPECT_EQ(fields_of(one), (std::vector<FieldRule>{{"org", P}}));
  EXPECT_NE(intern_resource_type("reg_private", fields), one);
}

TEST(ClassCell, TheFirstStoreWins) {
  const auto type = new_private_resource_type("cell", {});
  int a = 0, b = 0;
  EXPECT_EQ(type->host_class(), nullptr);
  EXPECT_EQ(type->store_host_class(&a), &a);
  EXPECT_EQ(type->store_host_class(&b), &a);
  EXPECT_EQ(type->host_class(), &a);
}

TEST(ClassCell, RacingStoresAllSeeOneWinner) {
  const auto type = new_private_resource_type("cell_race", {});
  std::vector<int> classes(8);
  std::vector<void*> seen(classes.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = type->store_host_class(&classes[i]); });
  }
  for (auto& t : threads) t.join();
  for (void* winner : seen) EXPECT_EQ(winner, type->host_class());
}

TEST(ResourceHash, CoversTheTypeNameAndValuesOnly) {
  const auto shared = intern("hash_jobs", {{"org", W}, {"env", W}});
  const auto other = new_private_resource_type("hash_jobs", std::vector<FieldRuleView>{{"org", S}});
  const Resource a = new_resource(shared, texts({"acme", "eu"}));
  const Resource b = new_resource(other, texts({"acme", "eu"}));
  EXPECT_EQ(a.hash, b.hash);
  EXPECT_EQ(a.hash, hash_resource("hash_jobs", *a.values));
  EXPECT_TRUE(resource_values_equal(a, b));
}

TEST(ResourceHash, IsKeyedByTheSeed) {
  const std::vector<SharedText> values = texts({"acme", "a value longer than sixteen bytes"});
  EXPECT_NE(hash_resource(1, "seed_jobs", values), hash_resource(2, "seed_jobs", values));
  EXPECT_EQ(hash_resource(3, "seed_jobs", values),
            hash_resource(3, "seed_jobs", texts({"acme", "a value longer than sixteen bytes"})));
  EXPECT_EQ(hash_resource("seed_jobs", values), hash_resource(process_hash_seed(), "seed_jobs", values));
}

TEST(ResourceHash, BoundariesBetweenPartsCount) {
  struct Case {
    std::string_view name;
    std::vector<std::string_view> values;
  };
  const std::vector<Case> cases = {
      {"ab", {"c"}},     {"a", {"bc"}},     {"abc", {}},       {"abc", {""}},
      {"a", {"b", "c"}}, {"a", {"bc", ""}}, {"a", {"c", "b"}},
  };
  std::set<std::uint64_t> hashes;
  for (const auto& c : cases) {
    std::vector<SharedText> values;
    for (auto v : c.values) values.push_back(make_shared_text(v));
    hashes.insert(hash_resource(c.name, values));
  }
  EXPECT_EQ(hashes.size(), cases.size());
}

TEST(ResourceValues, EqualityIsCountAndBytes) {
  const auto type = intern("eq_jobs", {{"org", W}});
  EXPECT_FALSE(resource_values_equal(new_resource(type, texts({"a"})), new_resource(type, texts({"b"}))));
  EXPECT_FALSE(resource_values_equal(new_resource(type, texts({"a"})), new_resource(type, texts({"a", ""}))));
}

TEST(WildcardValue, IsOneSharedText) {
  EXPECT_EQ(*wildcard_value(), "*");
  const auto type = intern("star_jobs", {{"org", W}});
  const Resource a = new_resource(type, {wildcard_value()});
  const Resource b = new_resource(type, {wildcard_value()});
  EXPECT_EQ((*a.values)[0], (*b.values)[0]);
}

}  // namespace
}  // namespace brevink
