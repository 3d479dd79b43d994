#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "definition_file_support.h"
#include "engine/memory/record_arena.h"
#include "engine/resolve/role_records.h"
#include "memory_host.h"
#include "yaml/roles_file.h"

namespace brevink {
namespace {

struct Request {
  std::size_t bytes;
  std::size_t align;
};

// Small pieces of every alignment, then pieces larger than the first block
// and than an overflow block: each must be aligned, writable and apart from
// the others.
TEST(RecordArena, PiecesAreAlignedWritableAndDisjoint) {
  const std::vector<Request> requests = {
      {1, 1}, {24, 8}, {3, 1}, {16, 16}, {40, 64}, {1, 8}, {200 << 10, 16}, {8, 8}, {9 << 20, 64}, {7, 4},
  };
  RecordArenaRef arena(64);
  std::vector<std::pair<unsigned char*, std::size_t>> pieces;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    auto* piece = static_cast<unsigned char*>((*arena).allocate(requests[i].bytes, requests[i].align));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece) % requests[i].align, 0u) << i;
    std::memset(piece, static_cast<int>(i), requests[i].bytes);
    pieces.emplace_back(piece, requests[i].bytes);
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto [piece, bytes] = pieces[i];
    EXPECT_EQ(piece[0], i) << i;
    EXPECT_EQ(piece[bytes - 1], i) << i;
  }
  EXPECT_GE((*arena).overflow_blocks(), 2u);
}

// The arena goes with its last reference, whichever holds it: the filler's
// handle or a record's allocator; and with it every byte it held.
TEST(RecordArena, RecordsKeepTheArenaAfterTheHandleGoes) {
  const std::size_t before = RecordArena::live_bytes();
  std::shared_ptr<const std::string> text;
  std::shared_ptr<std::vector<int, ArenaAllocator<int>>> numbers;
  {
    RecordArenaRef arena(128);
    text = std::allocate_shared<const std::string>(ArenaAllocator<std::string>(*arena),
                                                   "a text longer than the short-string buffer");
    numbers = std::allocate_shared<std::vector<int, ArenaAllocator<int>>>(ArenaAllocator<int>(*arena),
                                                                          ArenaAllocator<int>(*arena));
    numbers->assign(1000, 7);
  }
  EXPECT_EQ(*text, "a text longer than the short-string buffer");
  text.reset();
  EXPECT_EQ(numbers->size(), 1000u);
  EXPECT_EQ(numbers->back(), 7);
  EXPECT_GT(RecordArena::live_bytes(), before);
  numbers.reset();
  EXPECT_EQ(RecordArena::live_bytes(), before);
}

// Whether the page at `page` is resident.
bool resident(std::uintptr_t page) {
  unsigned char state = 0;
  EXPECT_EQ(mincore(reinterpret_cast<void*>(page), 1, &state), 0);
  return state & 1;
}

// Arenas carved one after another share pages: a page goes back to the system
// once no arena lies on it (a few at a time), so a kept arena keeps its own
// pages and at most a few idle ones.
TEST(RecordArena, ASlabHandsBackEachPageNoArenaLiesOn) {
  constexpr int kArenas = 40;
  constexpr std::size_t kRecordBytes = 900;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  std::vector<RecordArenaRef> arenas;
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> spans;
  std::vector<unsigned char*> pieces;
  RecordArenaRef kept;
  {
    RecordSlabs slabs;
    for (int i = 0; i < kArenas; ++i) {
      arenas.push_back(slabs.arena(kRecordBytes));
      pieces.push_back(static_cast<unsigned char*>((*arenas.back()).allocate(kRecordBytes, 1)));
      std::memset(pieces.back(), i, kRecordBytes);
      const auto start = reinterpret_cast<std::uintptr_t>(arenas.back().get());
      spans.emplace_back(start, start + (*arenas.back()).own_bytes());
    }
    kept = arenas[kArenas / 2].share();
  }
  arenas.clear();
  const auto [kept_start, kept_end] = spans[kArenas / 2];
  const std::uintptr_t kept_first = kept_start / page * page;
  const std::uintptr_t kept_last = (kept_end - 1) / page * page;
  std::size_t released = 0;
  std::size_t idle = 0;
  for (const auto& [start, end] : spans) {
    for (std::uintptr_t at = start / page * page; at < end; at += page) {
      if (at >= kept_first && at <= kept_last) {
        EXPECT_TRUE(resident(at));
      } else {
        ++(resident(at) ? idle : released);
      }
    }
  }
  EXPECT_LT(idle, RecordSlabs::kIdlePagesPerRelease);
  EXPECT_GE(released, kArenas * kRecordBytes / page - RecordSlabs::kIdlePagesPerRelease - 2);
  EXPECT_EQ(pieces[kArenas / 2][0], kArenas / 2);
  EXPECT_EQ(pieces[kArenas / 2][kRecordBytes - 1], kArenas / 2);
}

// A role's records are made together into room sized from its clause counts:
// whatever the counts, they must take no more than the estimate.
TEST(RecordArena, RoleRecordsTakeNoMoreThanTheirEstimate) {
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
    RecordArenaRef arena(estimate);
    const std::size_t room = (*arena).available_bytes();
    std::vector<PendingPermission> permissions(shape.permissions, PendingPermission{{}, resource, 0});
    std::vector<RoleDefinitionRef> sub_roles(shape.sub_roles, leaf);
    const RoleDefinitionRef role =
        make_role_records(arena.get(), shape.name, permissions, make_shared_names({"org"}), sub_roles);
    EXPECT_EQ((*arena).overflow_blocks(), 0u) << shape.name;
    EXPECT_LE(room - (*arena).available_bytes(), estimate) << shape.name;
    EXPECT_EQ(*role->name, shape.name);
    EXPECT_EQ(role->permission_definitions.size(), shape.permissions);
    EXPECT_EQ(role->sub_role_definitions.size(), shape.sub_roles);
  }
}

// A roles file of many roles in chains of a few: each role but the first of
// a run of kChain has the one before as its sub-role.
std::string many_roles_text(int count) {
  constexpr int kChain = 16;
  std::string text = "{";
  for (int i = 0; i < count; ++i) {
    text += "'role_" + std::to_string(i) + "/team': [r:jobs/team, 'w:jobs/team,{k=v}', r:jobs";
    if (i % kChain > 0) text += ", role_" + std::to_string(i - 1);
    text += "],";
  }
  return text + "}";
}

// What one record kept from a file holds: the records of its own role and of
// the roles it reaches, never the file's. A built role keeps its definition's
// name and a permission definition its role's permission block, so both come
// down to one role's arena.
TEST(RecordArena, AKeptRecordKeepsOnlyItsOwnArena) {
  constexpr int kRoles = 8000;
  testing::MemoryHost host;
  host.resources["jobs"] = testing::resource_definition("ra_jobs", {{"team", Wildcard::Wildcard}});
  const std::string text = many_roles_text(kRoles);
  const std::size_t before = RecordArena::live_bytes();

  Result<RoleDefinitionMap> loaded = roles_from_document(testing::document_of(text), host);
  ASSERT_TRUE(loaded.ok());
  const std::size_t whole_file = RecordArena::live_bytes() - before;
  EXPECT_GT(whole_file, kRoles * std::size_t{256});

  const RoleDefinitionRef leaf = loaded->find("role_0")->second;
  const SharedText name = loaded->find("role_4000")->second->name;
  const std::shared_ptr<const PermissionDefinition> permission =
      loaded->find("role_7999")->second->permission_definitions[1].definition;
  loaded = EngineError::type("released");
  const std::size_t one_role = sizeof(RecordArena) + role_record_bytes(3, 1) + alignof(std::max_align_t);
  EXPECT_LE(RecordArena::live_bytes() - before, 3 * one_role) << "of " << whole_file;
  EXPECT_EQ(*leaf->name, "role_0");
  EXPECT_EQ(*name, "role_4000");
  EXPECT_EQ(*permission->resource_definition->resource_name, "ra_jobs");
}

// The records of one load let go on many threads at once, as a service's
// workers drop what they held: the slabs' page counts and releases meet only
// through their atomics (the thread sanitizer watches them), and a record
// kept past it all, with the chain of sub-roles it reaches, stays whole.
TEST(RecordArena, RecordsDroppedOnManyThreadsAtOnce) {
  constexpr int kRoles = 4000;
  constexpr std::size_t kThreads = 8;
  testing::MemoryHost host;
  host.resources["jobs"] = testing::resource_definition("ra_jobs", {{"team", Wildcard::Wildcard}});
  const std::size_t before = RecordArena::live_bytes();
  Result<RoleDefinitionMap> loaded = roles_from_document(testing::document_of(many_roles_text(kRoles)), host);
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
  const std::size_t one_role = sizeof(RecordArena) + role_record_bytes(3, 1) + alignof(std::max_align_t);
  EXPECT_LE(RecordArena::live_bytes() - before, chain.size() * one_role);
}

// A role too large to share a slab gets an arena of its own, first in a file
// or between small roles, and keeps nothing of theirs.
TEST(RecordArena, ALargeRoleHasAnArenaOfItsOwn) {
  constexpr int kClauses = 1500;
  testing::MemoryHost host;
  host.resources["jobs"] = testing::resource_definition("ra_jobs", {{"team", Wildcard::Wildcard}});
  std::string large = "'large/team': [";
  for (int i = 0; i < kClauses; ++i) large += "r:jobs/team,";
  large += "]";
  const std::size_t before = RecordArena::live_bytes();
  for (const std::string& text : {"{" + large + ", small: [r:jobs]}", "{small: [r:jobs], " + large + "}"}) {
    Result<RoleDefinitionMap> loaded = roles_from_document(testing::document_of(text), host);
    ASSERT_TRUE(loaded.ok());
    const RoleDefinitionRef kept = loaded->find("large")->second;
    loaded = EngineError::type("released");
    EXPECT_EQ(kept->permission_definitions.size(), std::size_t{kClauses});
    EXPECT_LE(RecordArena::live_bytes() - before, role_record_bytes(kClauses, 0) + 2 * 4096) << text;
  }
  EXPECT_EQ(RecordArena::live_bytes(), before);
}

}  // namespace
}  // namespace brevink
