#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/record_arena.h"

namespace brevink {
namespace {

struct Request {
  std::size_t bytes;
  std::size_t align;
};

// Small pieces of every alignment, then pieces larger than a whole block and
// than the largest block: each must be aligned, writable and apart from the
// others.
TEST(RecordArena, PiecesAreAlignedWritableAndDisjoint) {
  const std::vector<Request> requests = {
      {1, 1}, {24, 8}, {3, 1}, {16, 16}, {40, 64}, {1, 8}, {200 << 10, 16}, {8, 8}, {9 << 20, 64}, {7, 4},
  };
  RecordArenaRef arena;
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
  EXPECT_GE((*arena).reserved_bytes(), std::size_t{9} << 20);
}

// The arena goes with its last reference, whichever holds it: the filler's
// handle or a record's allocator.
TEST(RecordArena, RecordsKeepTheArenaAfterTheHandleGoes) {
  std::shared_ptr<const std::string> text;
  std::shared_ptr<std::vector<int, ArenaAllocator<int>>> numbers;
  {
    RecordArenaRef arena;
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
  numbers.reset();
}

}  // namespace
}  // namespace brevink
