#include "engine/record_arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace brevink {
namespace {

// Blocks are mapped from the system rather than taken from malloc, whose heap
// keeps freed memory it cannot trim from its top. They start small, for a file
// of a few roles, and double up to a size whose mapping cost is negligible.
constexpr std::size_t kFirstBlockBytes = std::size_t{64} << 10;
constexpr std::size_t kLargestBlockBytes = std::size_t{4} << 20;
constexpr std::size_t kPageBytes = 4096;

std::size_t round_up(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

struct RecordArena::Block {
  Block* previous;
  std::size_t bytes;
};

RecordArena* RecordArena::create() { return new RecordArena(); }

void RecordArena::destroy() noexcept {
  for (Block* block = blocks_; block;) {
    Block* previous = block->previous;
    munmap(block, block->bytes);
    block = previous;
  }
  delete this;
}

void* RecordArena::do_allocate(std::size_t bytes, std::size_t align) {
  auto aligned = [&] {
    const auto address = reinterpret_cast<std::uintptr_t>(next_);
    return reinterpret_cast<std::byte*>(round_up(address, align));
  };
  if (next_ && aligned() + bytes <= end_) {
    std::byte* out = aligned();
    next_ = out + bytes;
    return out;
  }
  const std::size_t grown = blocks_ ? std::min(2 * blocks_->bytes, kLargestBlockBytes) : kFirstBlockBytes;
  const std::size_t needed = round_up(sizeof(Block) + align + bytes, kPageBytes);
  const std::size_t block_bytes = std::max(grown, needed);
  void* mapped = mmap(nullptr, block_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  // Blocks this large come only in large loads, which fill all but the last:
  // huge pages spare a fault per 4 KiB for at most one partly used block.
  if (block_bytes >= kLargestBlockBytes) madvise(mapped, block_bytes, MADV_HUGEPAGE);
  auto* block = new (mapped) Block{blocks_, block_bytes};
  blocks_ = block;
  reserved_ += block_bytes;
  next_ = reinterpret_cast<std::byte*>(block + 1);
  end_ = reinterpret_cast<std::byte*>(block) + block_bytes;
  std::byte* out = aligned();
  next_ = out + bytes;
  return out;
}

}  // namespace brevink
