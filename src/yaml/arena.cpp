#include "yaml/arena.h"

#include <algorithm>

namespace brevink {

namespace {
constexpr std::size_t kLargestBlock = 1024 * 1024;
}  // namespace

void* YamlArena::allocate_slow(std::size_t bytes, std::size_t align) {
  // A request larger than a quarter of the usual block gets a block of its own,
  // so the current block keeps serving the small requests that follow.
  if (bytes > next_block_ / 4) {
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
    return blocks_.back().get();
  }
  blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(next_block_));
  current_ = blocks_.back().get();
  capacity_ = next_block_;
  used_ = 0;
  next_block_ = std::min(next_block_ * 2, kLargestBlock);
  return allocate(bytes, align);
}

}  // namespace brevink
