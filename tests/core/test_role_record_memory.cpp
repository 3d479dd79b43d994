// What the records of a role and of a roles file take and keep, measured from
// outside: the room a role's records take against its estimate and the
// control blocks the estimate counts, how closely a file's arenas lie, and
// what the C heap holds once a file is dropped but a record of it is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <thread>
#include <vector>

#include "definition_file_support.h"
#include "engine/memory/record_arena.h"
#include "engine/resolve/role_records.h"
#include "heap_use.h"
#include "memory_host.h"
#include "yaml/roles_file.h"

namespace brevink {
namespace {

std::uintptr_t address(const void* at) { return reinterpret_cast<std::uintptr_t>(at); }

struct Request {
  std::size_t bytes;
  std::size_t align;
};

// Records each request it serves. One pointer wide, as an ArenaAllocator is,
// so that the control blocks std::allocate_shared makes with it are laid out
// alike.
template <class T>
class RecordingAllocator {
 public:
  using value_type = T;

  explicit RecordingAllocator(std::vector<Request>& requests) : requests_(&requests) {}
  template <class U>
  RecordingAllocator(const RecordingAllocator<U>& other) : requests_(other.requests()) {}

  T* allocate(std::size_t n) {
    requests_->push_back({n * sizeof(T), alignof(T)});
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* at, std::size_t n) { std::allocator<T>().deallocate(at, n); }

  std::vector<Request>* requests() const { return requests_; }
  template <class U>
  bool operator==(const RecordingAllocator<U>& other) const {
    return requests_ == other.requests();
  }

 private:
  std::vector<Request>* requests_;
};
static_assert(sizeof(RecordingAllocator<int>) == sizeof(ArenaAllocator<int>));

// What std::allocate_shared<T> asks for beside T itself, and its alignment.
template <class T, class... Args>
Request control_block_of(Args&&... args) {
  std::vector<Request> requests;
  std::allocate_shared<T>(RecordingAllocator<T>(requests), std::forward<Args>(args)...).reset();
  EXPECT_EQ(requests.size(), 1u);
  return {requests.at(0).bytes - sizeof(T), requests.at(0).align};
}

struct alignas(kPieceAlignment) PieceAlignedRecord {
  std::byte bytes[24];
};

// A role's room counts a fixed control block beside each record it shares:
// whatever standard library builds it, std::allocate_shared must take no more
// beside the record, and align it no further than a piece.
TEST(RoleRecordMemory, ControlBlocksTakeNoMoreThanTheRoomCountsForThem) {
  const std::vector<std::pair<const char*, Request>> blocks = {
      {"role definition", control_block_of<RoleDefinition>()},
      {"name", control_block_of<const std::string>("name")},
      {"permission block", control_block_of<std::pmr::vector<PermissionDefinition>>()},
      {"record aligned as a piece", control_block_of<PieceAlignedRecord>()},
  };
  for (const auto& [what, block] : blocks) {
    EXPECT_LE(block.bytes, kArenaControlBlockBytes) << what;
    EXPECT_LE(block.align, kPieceAlignment) << what;
  }
}

// A role's records are made together into room sized from its clause counts:
// whatever the counts, every record must lie in the room carved for the
// estimate.
TEST(RoleRecordMemory, RoleRecordsTakeNoMoreThanTheirEstimate) {
  struct Shape {
    std::size_t permissions;
    std::size_t sub_roles;
    std::string name;
  };
  const std::vector<Shape> shapes = {
      {0, 0, "a"}, {1, 0, "viewer"}, {0, 3, "group"}, {7, 2, std::string(300, 'n')}, {200, 40, "large"},
  };
  const auto resource = testing::resource_definition("ra_jobs", {{"team", Wildcard::Wildcard}});
  const RoleDefinitionRef leaf = new_role_definition("leaf", {}, {}, {});
  for (const Shape& shape : shapes) {
    const std::size_t estimate = role_record_bytes(shape.permissions, shape.sub_roles);
    RecordSlabs slabs;
    RecordArenaRef arena = slabs.arena(estimate);
    const std::uintptr_t start = address(arena.get());
    const std::uintptr_t stop = start + RecordArena::carved_bytes(estimate);
    const auto in_room = [&](const void* at, std::size_t bytes) {
      return address(at) >= start && address(at) + bytes <= stop;
    };
    std::vector<PendingPermission> permissions(shape.permissions, PendingPermission{{}, resource, 0});
    std::vector<RoleDefinitionRef> sub_roles(shape.sub_roles, leaf);
    const RoleDefinitionRef role =
        make_role_records(arena.get(), shape.name, permissions, make_shared_names({"org"}), sub_roles);
    EXPECT_TRUE(in_room(role.get(), sizeof(RoleDefinition))) << shape.name;
    EXPECT_TRUE(in_room(role->name.get(), sizeof(std::string))) << shape.name;
    if (shape.permissions) {
      EXPECT_TRUE(in_room(role->permission_definitions.data(), shape.permissions * sizeof(PermissionEntry)))
          << shape.name;
    }
    if (shape.sub_roles) {
      EXPECT_TRUE(in_room(role->sub_role_definitions.data(), shape.sub_roles * sizeof(RoleDefinitionRef)))
          << shape.name;
    }
    for (const PermissionEntry& entry : role->permission_definitions) {
      EXPECT_TRUE(in_room(entry.definition.get(), sizeof(PermissionDefinition))) << shape.name;
    }
    EXPECT_EQ(*role->name, shape.name);
    EXPECT_EQ(role->permission_definitions.size(), shape.permissions);
    EXPECT_EQ(role->sub_role_definitions.size(), shape.sub_roles);
  }
}

// A roles file of many roles in chains of `chain`: each role but the first of
// a chain has the one before as its sub-role.
std::string many_roles_text(int count, int chain) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) {
    text += "'role_" + std::to_string(i) + "/team': [r:jobs/team, 'w:jobs/team,{k=v}', r:jobs";
    if (i % chain > 0) text += ", role_" + std::to_string(i - 1);
    text += "],";
  }
  return text + "}";
}

class FileRecords : public ::testing::Test {
 protected:
  FileRecords() {
    host.resources["jobs"] = testing::resource_definition("ra_jobs", {{"team", Wildcard::Wildcard}});
  }

  Result<RoleDefinitionMap> load(const std::string& text) {
    return roles_from_document(testing::document_of(text), host);
  }

  // Whether the C heap holds at most `bytes` more than it did at `before`.
  static ::testing::AssertionResult heap_grew_by_at_most(std::size_t before, std::size_t bytes) {
    const std::size_t now = testing::heap_bytes_in_use();
    if (now <= before + bytes) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the heap grew by " << now - before << " bytes, over " << bytes;
  }

  testing::MemoryHost host;
};

// A slab is one heap block, below malloc's threshold for mapping a request.
constexpr std::size_t kSlabHeapBytes = 128 << 10;

// The roles of a file are carved one after another, each giving back the room
// its records left: neighbours in a slab lie closer together than the room
// carved for their estimate.
TEST_F(FileRecords, AFilesArenasLieNoFurtherApartThanTheirRecords) {
  constexpr int kRoles = 2000;
  Result<RoleDefinitionMap> loaded = load(many_roles_text(kRoles, 1));
  ASSERT_TRUE(loaded.ok());
  std::vector<std::uintptr_t> records;
  for (const auto& [name, definition] : *loaded) records.push_back(address(definition.get()));
  std::sort(records.begin(), records.end());

  const std::size_t carved = RecordArena::carved_bytes(role_record_bytes(3, 0));
  std::size_t neighbours = 0;
  std::size_t widest = 0;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const std::size_t spacing = records[i] - records[i - 1];
    if (spacing > carved) continue;  // the next slab
    ++neighbours;
    widest = std::max(widest, spacing);
  }
  EXPECT_GE(neighbours, std::size_t{kRoles / 2});
  EXPECT_LT(widest, carved);
}

// What one record kept from a file holds: the records of its own role and of
// the roles it reaches, never the file's. A built role keeps its definition's
// name and a permission definition its role's permission block, so each comes
// down to one role's arena, and so to the one slab it lies in.
TEST_F(FileRecords, AKeptRecordKeepsOnlyItsOwnArena) {
  constexpr int kRoles = 8000;
  const std::string text = many_roles_text(kRoles, 16);
  const std::size_t before = testing::heap_bytes_in_use();

  Result<RoleDefinitionMap> loaded = load(text);
  ASSERT_TRUE(loaded.ok());
  const std::size_t whole_file = testing::heap_bytes_in_use() - before;
  EXPECT_GT(whole_file, kRoles * std::size_t{256});

  const RoleDefinitionRef leaf = loaded->find("role_0")->second;
  const SharedText name = loaded->find("role_4000")->second->name;
  const std::shared_ptr<const PermissionDefinition> permission =
      loaded->find("role_7999")->second->permission_definitions[1].definition;
  loaded = EngineError::type("released");
  EXPECT_TRUE(heap_grew_by_at_most(before, 3 * kSlabHeapBytes + testing::kHeapSlackBytes))
      << "of " << whole_file;
  EXPECT_EQ(*leaf->name, "role_0");
  EXPECT_EQ(*name, "role_4000");
  EXPECT_EQ(*permission->resource_definition->resource_name, "ra_jobs");
}

// The records of one load let go on many threads at once, as a service's
// workers drop what they held: the slabs' page counts and releases meet only
// through their atomics (the thread sanitizer watches them), and a record
// kept past it all, with the chain of sub-roles it reaches, stays whole.
TEST_F(FileRecords, RecordsDroppedOnManyThreadsAtOnce) {
  constexpr int kRoles = 4000;
  constexpr std::size_t kThreads = 8;
  const std::size_t before = testing::heap_bytes_in_use();
  Result<RoleDefinitionMap> loaded = load(many_roles_text(kRoles, 16));
  ASSERT_TRUE(loaded.ok());

  std::vector<std::vector<RoleDefinitionRef>> shares(kThreads);
  std::size_t next = 0;
  for (const auto& [name, definition] : *loaded) shares[next++ % kThreads].push_back(definition);
  const RoleDefinitionRef kept = loaded->find("role_2500")->second;
  loaded = EngineError::type("released");

  std::atomic<bool> start{false};
  std::vector<std::thread> threads;
  for (std::vector<RoleDefinitionRef>& share : shares) {
    threads.emplace_back([&start, &share] {
      while (!start.load(std::memory_order_acquire)) std::this_thread::yield();
      share.clear();
    });
  }
  start.store(true, std::memory_order_release);
  for (std::thread& thread : threads) thread.join();

  std::vector<std::string> chain;
  for (const RoleDefinition* role = kept.get(); role;) {
    chain.push_back(*role->name);
    EXPECT_EQ(*role->permission_definitions[1].definition->resource_definition->resource_name, "ra_jobs");
    role = role->sub_role_definitions.empty() ? nullptr : role->sub_role_definitions[0].get();
  }
  EXPECT_EQ(chain,
            (std::vector<std::string>{"role_2500", "role_2499", "role_2498", "role_2497", "role_2496"}));
  EXPECT_TRUE(heap_grew_by_at_most(before, 2 * kSlabHeapBytes + testing::kHeapSlackBytes));
}

// A role too large to share a slab gets an arena of its own, first in a file
// or between small roles, and keeps nothing of theirs: no slab, only its own
// pages.
TEST_F(FileRecords, ALargeRoleHasAnArenaOfItsOwn) {
  constexpr int kClauses = 1500;
  std::string large = "'large/team': [";
  for (int i = 0; i < kClauses; ++i) large += "r:jobs/team,";
  large += "]";
  const std::vector<std::string> texts = {"{" + large + ", small: [r:jobs]}",
                                          "{small: [r:jobs], " + large + "}"};
  const std::size_t own_arena = role_record_bytes(kClauses, 0) + 2 * 4096;
  ASSERT_LT(own_arena + testing::kHeapSlackBytes, kSlabHeapBytes);
  const std::size_t before = testing::heap_bytes_in_use();
  for (const std::string& text : texts) {
    Result<RoleDefinitionMap> loaded = load(text);
    ASSERT_TRUE(loaded.ok());
    const RoleDefinitionRef kept = loaded->find("large")->second;
    loaded = EngineError::type("released");
    EXPECT_EQ(kept->permission_definitions.size(), std::size_t{kClauses});
    EXPECT_TRUE(heap_grew_by_at_most(before, own_arena + testing::kHeapSlackBytes)) << text.substr(0, 20);
  }
  EXPECT_TRUE(heap_grew_by_at_most(before, testing::kHeapSlackBytes));
}

}  // namespace
}  // namespace brevink
