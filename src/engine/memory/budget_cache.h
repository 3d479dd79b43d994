// A least-recently-used map with a budget of approximate retained bytes, hit
// and miss counters, and a lock of its own. The lock is held only for one
// look-up, one insertion, one clear or one reading of the counters; values
// displaced by an insertion or a clear are released after it is dropped, so a
// large role tree is never torn down while other threads wait on the cache.
//
// Traits supply Key (owned), Value (cheap to copy: shared references), View (a
// borrowed form of a key, so a look-up builds nothing), hash(Key) and
// hash(View) (equal for a key and its view), equal(Key, Key) and
// equal(Key, View).
//
// Test seam: `DisplacedAllocatorForTests` serves the list of displaced values.
// Every cache of the engine takes the default; a test gives an allocator that
// fails, to show that an eviction which cannot grow the list loses no entry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include "engine/base/limits.h"
#include "engine/base/lock.h"
#include "engine/base/saturating.h"

namespace brevink {

struct CacheCounters {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  std::uint64_t budget = 0;
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  bool operator==(const CacheCounters&) const = default;
};

template <class Traits, template <class> class DisplacedAllocatorForTests = std::allocator>
class BudgetCache {
 public:
  using Key = typename Traits::Key;
  using Value = typename Traits::Value;
  using View = typename Traits::View;

  explicit BudgetCache(std::uint64_t budget) : budget_(budget) {}
  BudgetCache(const BudgetCache&) = delete;
  BudgetCache& operator=(const BudgetCache&) = delete;
  ~BudgetCache() {
    Detached detached;
    detach(detached);
  }

  // A hit moves the entry to the most recently used end and copies its value.
  std::optional<Value> get(const View& key) {
    LockGuard lock(mu_);
    const auto found = table_.find(key);
    if (found == table_.end()) {
      misses_ = sat_add(misses_, 1);
      return std::nullopt;
    }
    Node* node = *found;
    unlink(node);
    link_last(node);
    hits_ = sat_add(hits_, 1);
    return node->value;
  }

  // `cost` is the entry's own cost; kEntryOverhead is added here. An entry
  // over a thirty-second of the budget is dropped, so an insertion never
  // evicts what it has just stored.
  void put(Key key, Value value, std::uint64_t cost) {
    Displaced displaced;
    LockGuard lock(mu_);
    const std::uint64_t entry_cost = sat_add(cost, kEntryOverhead);
    if (entry_cost > (budget_ >> kEntryShareShift)) return;
    const auto found = table_.find(key);
    if (found != table_.end()) {
      replace(*found, std::move(value), entry_cost, displaced);
    } else {
      insert_new(std::move(key), std::move(value), entry_cost);
    }
    bytes_ = sat_add(bytes_, entry_cost);
    evict(displaced);
  }

  // Removes every entry and zeroes bytes, hits and misses; the budget stays.
  void clear() {
    Detached detached;
    LockGuard lock(mu_);
    detach(detached);
  }

  // Sets the budget and clears, as one step under the lock.
  void configure(std::uint64_t budget) {
    Detached detached;
    LockGuard lock(mu_);
    budget_ = budget;
    detach(detached);
  }

  CacheCounters counters() const {
    LockGuard lock(mu_);
    return counters_locked();
  }

  // Calls `then` with the counters while still holding the lock, so that a
  // snapshot of two caches can be taken at one moment.
  template <class Then>
  auto with_counters(Then&& then) const {
    LockGuard lock(mu_);
    return then(counters_locked());
  }

 private:
  struct Link {
    Link* prev = nullptr;
    Link* next = nullptr;
  };
  struct Node : Link {
    Key key{};
    Value value{};
    std::uint64_t cost = 0;
  };

  struct NodeHash {
    using is_transparent = void;
    std::size_t operator()(const Node* node) const { return Traits::hash(node->key); }
    std::size_t operator()(const Key& key) const { return Traits::hash(key); }
    std::size_t operator()(const View& view) const { return Traits::hash(view); }
  };
  struct NodeEq {
    using is_transparent = void;
    bool operator()(const Node* a, const Node* b) const { return Traits::equal(a->key, b->key); }
    bool operator()(const Node* a, const Key& b) const { return Traits::equal(a->key, b); }
    bool operator()(const Key& a, const Node* b) const { return Traits::equal(b->key, a); }
    bool operator()(const Node* a, const View& b) const { return Traits::equal(a->key, b); }
    bool operator()(const View& a, const Node* b) const { return Traits::equal(b->key, a); }
  };
  using Table = absl::flat_hash_set<Node*, NodeHash, NodeEq>;

  // Keys and values taken out under the lock, released after it.
  using Displaced =
      absl::InlinedVector<std::pair<Key, Value>, 2, DisplacedAllocatorForTests<std::pair<Key, Value>>>;

  // Everything a clear takes out. Declared before the lock is taken, so that
  // it is released after the lock is dropped.
  struct Detached {
    Detached() = default;
    Detached(const Detached&) = delete;
    Detached& operator=(const Detached&) = delete;
    ~Detached() {
      while (nodes) delete static_cast<Node*>(std::exchange(nodes, nodes->next));
    }
    Table table;
    // Chained through next.
    Link* nodes = nullptr;
  };

  CacheCounters counters_locked() const {
    return CacheCounters{static_cast<std::uint64_t>(table_.size()), bytes_, budget_, hits_, misses_};
  }

  void unlink(Link* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
  }

  void link_last(Link* node) {
    node->prev = guard_.prev;
    node->next = &guard_;
    guard_.prev->next = node;
    guard_.prev = node;
  }

  void replace(Node* node, Value value, std::uint64_t entry_cost, Displaced& displaced) {
    unlink(node);
    link_last(node);
    bytes_ = sat_sub(bytes_, node->cost);
    node->cost = entry_cost;
    displaced.emplace_back(Key{}, std::exchange(node->value, std::move(value)));
  }

  void insert_new(Key key, Value value, std::uint64_t entry_cost) {
    Node* node = free_ ? static_cast<Node*>(std::exchange(free_, free_->next)) : new Node;
    node->key = std::move(key);
    node->value = std::move(value);
    node->cost = entry_cost;
    try {
      table_.insert(node);
    } catch (...) {
      recycle(node);
      throw;
    }
    link_last(node);
  }

  void recycle(Node* node) {
    node->key = Key{};
    node->value = Value{};
    node->next = std::exchange(free_, node);
  }

  void evict(Displaced& displaced) {
    while (bytes_ > budget_) {
      if (table_.empty()) {
        bytes_ = 0;
        return;
      }
      // Room first: a failure to grow leaves the entry in place, where a
      // failure after the unlinking would lose its node.
      displaced.reserve(displaced.size() + 1);
      Node* oldest = static_cast<Node*>(guard_.next);
      table_.erase(oldest);
      unlink(oldest);
      bytes_ = sat_sub(bytes_, oldest->cost);
      displaced.emplace_back(std::move(oldest->key), std::move(oldest->value));
      recycle(oldest);
    }
  }

  void detach(Detached& detached) {
    detached.table.swap(table_);
    Link* chain = free_;
    for (Link* node = guard_.next; node != &guard_;) {
      Link* next = node->next;
      node->next = chain;
      chain = node;
      node = next;
    }
    detached.nodes = chain;
    free_ = nullptr;
    guard_.prev = guard_.next = &guard_;
    bytes_ = hits_ = misses_ = 0;
  }

  mutable Lock mu_;
  Table table_;
  // Circular through the guard, least recently used first.
  Link guard_{&guard_, &guard_};
  // Chained through next.
  Link* free_ = nullptr;
  std::uint64_t bytes_ = 0;
  std::uint64_t budget_;
  std::uint64_t hits_ = 0;
  std::uint64_t misses_ = 0;
};

}  // namespace brevink
