// The record arena and its slabs, measured from outside: where pieces and
// arenas lie, what the C heap holds, and which pages stay resident.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/memory/record_arena.h"
#include "heap_use.h"

namespace brevink {
namespace {

std::uintptr_t address(const void* at) { return reinterpret_cast<std::uintptr_t>(at); }
std::uintptr_t round_up(std::uintptr_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

std::uintptr_t page_bytes() { return static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)); }

// Whether the page at `page` is resident.
bool resident(std::uintptr_t page) {
  unsigned char state = 0;
  EXPECT_EQ(mincore(reinterpret_cast<void*>(page), 1, &state), 0);
  return state & 1;
}

// Small pieces of every alignment, then pieces larger than the arena's room
// and than an overflow block: each must be aligned, writable and apart from
// the others; those before the first that does not fit lie in the arena's own
// page, and the rest in blocks beyond it.
TEST(RecordArena, PiecesAreAlignedWritableAndDisjoint) {
  struct Piece {
    std::size_t bytes;
    std::size_t align;
    bool in_own_page;
  };
  const std::vector<Piece> requests = {
      {1, 1, true}, {24, 8, true},          {3, 1, true},  {16, 16, true},       {40, 64, true},
      {1, 8, true}, {200 << 10, 16, false}, {8, 8, false}, {9 << 20, 64, false}, {7, 4, false},
  };
  RecordArenaRef arena(RecordArena::create(64));
  const std::uintptr_t own_page = address(arena.get());
  std::vector<std::pair<unsigned char*, std::size_t>> pieces;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    auto* piece = static_cast<unsigned char*>(arena->allocate(requests[i].bytes, requests[i].align));
    EXPECT_EQ(address(piece) % requests[i].align, 0u) << i;
    EXPECT_EQ(address(piece) >= own_page && address(piece) < own_page + page_bytes(), requests[i].in_own_page)
        << i;
    std::memset(piece, static_cast<int>(i), requests[i].bytes);
    pieces.emplace_back(piece, requests[i].bytes);
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto [piece, bytes] = pieces[i];
    EXPECT_EQ(piece[0], i) << i;
    EXPECT_EQ(piece[bytes - 1], i) << i;
  }
}

// The arena goes with its last reference, whichever holds it: the filler's
// handle or a record's allocator; and with it every byte it held, its own
// page and the block its vector overflowed into.
TEST(RecordArena, RecordsKeepTheArenaAfterTheHandleGoes) {
  constexpr std::size_t kNumbers = 1000;
  const std::size_t before = testing::heap_bytes_in_use();
  std::shared_ptr<const std::string> text;
  std::shared_ptr<std::vector<int, ArenaAllocator<int>>> numbers;
  {
    RecordArenaRef arena(RecordArena::create(128));
    text = std::allocate_shared<const std::string>(ArenaAllocator<std::string>(*arena.get()),
                                                   "a text longer than the short-string buffer");
    numbers = std::allocate_shared<std::vector<int, ArenaAllocator<int>>>(ArenaAllocator<int>(*arena.get()),
                                                                          ArenaAllocator<int>(*arena.get()));
    numbers->assign(kNumbers, 7);
  }
  EXPECT_EQ(*text, "a text longer than the short-string buffer");
  text.reset();
  EXPECT_EQ(numbers->size(), kNumbers);
  EXPECT_EQ(numbers->back(), 7);
  EXPECT_GE(testing::heap_bytes_in_use(), before + page_bytes() + kNumbers * sizeof(int));
  numbers.reset();
  EXPECT_LT(testing::heap_bytes_in_use(), before + page_bytes());
}

// Arenas carved one after another share pages, each shrunk to its records as
// a role's is: a page goes back to the system once no arena lies on it (a few
// at a time), so a kept arena keeps its own pages and at most a few idle ones.
// Every page is counted once, however many arenas lay on it.
TEST(RecordArena, ASlabHandsBackEachPageNoArenaLiesOn) {
  constexpr int kArenas = 40;
  constexpr int kKept = kArenas / 2;
  constexpr std::size_t kRecordBytes = 900;
  // Room for more than the records, as a role's estimate leaves.
  constexpr std::size_t kRoom = 2 * kRecordBytes;
  const std::uintptr_t page = page_bytes();
  std::vector<RecordArenaRef> arenas;
  std::vector<unsigned char*> pieces;
  {
    RecordSlabs slabs;
    for (int i = 0; i < kArenas; ++i) {
      arenas.push_back(slabs.arena(kRoom));
      if (i > 0) {
        ASSERT_EQ(address(arenas.back().get()),
                  round_up(address(pieces.back()) + kRecordBytes, kPieceAlignment))
            << "the arenas lie one after another in one slab";
      }
      pieces.push_back(static_cast<unsigned char*>(arenas.back()->allocate(kRecordBytes, 1)));
      std::memset(pieces.back(), i, kRecordBytes);
      arenas.back()->shrink_to_used();
    }
  }
  const std::uintptr_t first = address(arenas.front().get()) / page * page;
  const std::uintptr_t last = (address(pieces.back()) + kRecordBytes - 1) / page * page;
  const std::uintptr_t kept_first = address(arenas[kKept].get()) / page * page;
  const std::uintptr_t kept_last = (address(pieces[kKept]) + kRecordBytes - 1) / page * page;
  const RecordArenaRef kept = std::move(arenas[kKept]);
  arenas.clear();

  std::size_t released = 0;
  std::size_t idle = 0;
  for (std::uintptr_t at = first; at <= last; at += page) {
    if (at >= kept_first && at <= kept_last) {
      EXPECT_TRUE(resident(at));
    } else {
      ++(resident(at) ? idle : released);
    }
  }
  EXPECT_LT(idle, std::size_t{RecordSlabs::kIdlePagesPerRelease});
  EXPECT_GE(released + RecordSlabs::kIdlePagesPerRelease + 2, kArenas * kRecordBytes / page);
  EXPECT_EQ(pieces[kKept][0], kKept);
  EXPECT_EQ(pieces[kKept][kRecordBytes - 1], kKept);
}

// Shrinking gives an arena's unused room to the next arena carved, which then
// starts at the first aligned byte past the last piece; but only from the last
// arena carved, and only when all its pieces lie in its room.
TEST(RecordArena, AShrunkArenaLeavesItsRoomToTheNext) {
  constexpr std::size_t kRoom = 6000;
  struct Case {
    const char* what;
    std::size_t used;
    // Whether another arena is carved before this one shrinks.
    bool carved_after;
    bool gives_back;
  };
  const std::vector<Case> cases = {
      {"one byte", 1, false, true},
      {"past its first page", 4500, false, true},
      {"all its room", kRoom, false, true},
      {"more than its room", kRoom + kPieceAlignment, false, false},
      {"not the last carved", 100, true, false},
  };
  for (const Case& c : cases) {
    RecordSlabs slabs;
    RecordArenaRef arena = slabs.arena(kRoom);
    const std::uintptr_t used_end = address(arena->allocate(c.used, 1)) + c.used;
    std::uintptr_t room_end = address(arena.get()) + RecordArena::carved_bytes(kRoom);
    RecordArenaRef after;
    if (c.carved_after) {
      after = slabs.arena(kRoom);
      room_end += RecordArena::carved_bytes(kRoom);
    }
    arena->shrink_to_used();
    const RecordArenaRef next = slabs.arena(1);
    EXPECT_EQ(address(next.get()), c.gives_back ? round_up(used_end, kPieceAlignment) : room_end) << c.what;
  }
}

#ifndef NDEBUG
// Only the thread that made an arena carves it; records are released from any
// thread, but an allocation from another one is a fault debug builds stop.
TEST(RecordArenaDeathTest, OnlyItsOwnThreadCarvesAnArena) {
  RecordSlabs slabs;
  RecordArenaRef arena = slabs.arena(64);
  EXPECT_DEATH(std::thread([&arena] { arena->allocate(8, 8); }).join(), "only the thread that made it");
}
#endif

}  // namespace
}  // namespace brevink
