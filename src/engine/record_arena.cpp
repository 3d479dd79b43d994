#include "engine/record_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace brevink {
namespace {

std::atomic<std::size_t> live_arena_bytes{0};

std::uintptr_t round_up(std::uintptr_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }
std::uintptr_t round_down(std::uintptr_t value, std::size_t unit) { return value / unit * unit; }

std::size_t page_bytes() {
  static const auto bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return bytes;
}

// Blocks come from malloc, so that the records of a load take the heap memory
// its YAML tree has just freed rather than mapping more beside it. Whole pages,
// so that all of a block can go back to the system.
void* allocate_block(std::size_t bytes) {
  void* block = std::aligned_alloc(page_bytes(), bytes);
  if (!block) throw std::bad_alloc();
  live_arena_bytes.fetch_add(bytes, std::memory_order_relaxed);
  return block;
}

// The block's whole pages go back to the system before malloc takes the block
// back: records are released long after their load, by then no trim of the
// load's covers them, and malloc keeps what is freed in the middle of its
// heap resident. Malloc keeps its own bookkeeping outside the block and writes
// into it only once it is freed, so no byte it reads is dropped.
void free_block(void* block, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first_page = round_up(start, page_bytes());
  const std::uintptr_t end_page = round_down(start + bytes, page_bytes());
  if (end_page > first_page)
    madvise(reinterpret_cast<void*>(first_page), end_page - first_page, MADV_DONTNEED);
  std::free(block);
  live_arena_bytes.fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace

struct RecordArena::Block {
  Block* previous;
  std::size_t bytes;
};

RecordArena* RecordArena::create(std::size_t bytes) {
  const std::size_t total = round_up(sizeof(RecordArena) + bytes, page_bytes());
  auto* memory = static_cast<std::byte*>(allocate_block(total));
  return new (memory) RecordArena(memory + sizeof(RecordArena), memory + total, total);
}

std::size_t RecordArena::live_bytes() noexcept { return live_arena_bytes.load(std::memory_order_relaxed); }

void RecordArena::destroy() noexcept {
  for (Block* block = blocks_; block;) {
    Block* previous = block->previous;
    free_block(block, block->bytes);
    block = previous;
  }
  const std::size_t own_bytes = own_bytes_;
  this->~RecordArena();
  free_block(this, own_bytes);
}

void* RecordArena::do_allocate(std::size_t bytes, std::size_t align) {
  std::uintptr_t start = round_up(reinterpret_cast<std::uintptr_t>(next_), align);
  if (start + bytes > reinterpret_cast<std::uintptr_t>(end_)) {
    const std::size_t block_bytes = round_up(sizeof(Block) + align + bytes, page_bytes());
    auto* block = new (allocate_block(block_bytes)) Block{blocks_, block_bytes};
    blocks_ = block;
    reserved_ += block_bytes;
    ++overflow_blocks_;
    next_ = reinterpret_cast<std::byte*>(block + 1);
    end_ = reinterpret_cast<std::byte*>(block) + block_bytes;
    start = round_up(reinterpret_cast<std::uintptr_t>(next_), align);
  }
  next_ = reinterpret_cast<std::byte*>(start + bytes);
  return reinterpret_cast<void*>(start);
}

}  // namespace brevink
