#include "engine/memory/record_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace brevink {
namespace {

// Slabs come from malloc, below its default threshold for mapping a request
// (128 KiB, with 4 KiB pages; with larger pages a slab is mapped), so that the
// records of a load take the heap memory its YAML tree has just freed rather
// than mapping more beside it and raising the load's peak. Pages go back one
// by one as their arenas go, so the slab's size bounds nothing a kept record
// holds; larger slabs cost fewer allocations.
constexpr std::size_t kSlabPages = 30;
static_assert(kSlabPages <= 32, "a slab's idle pages are one 32-bit mask");

// An arena that would take more than this share of a slab is made on its own,
// so that a few large roles do not leave slabs mostly empty.
constexpr std::size_t kLargeArenaDivisor = 4;
constexpr std::size_t kPieceAlignment = alignof(std::max_align_t);

std::atomic<std::size_t> live_arena_bytes{0};

std::uintptr_t address(const void* at) { return reinterpret_cast<std::uintptr_t>(at); }
std::uintptr_t round_up(std::uintptr_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }
std::uintptr_t round_down(std::uintptr_t value, std::size_t unit) { return value / unit * unit; }

std::size_t page_bytes() {
  static const auto bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return bytes;
}

// Whole pages, so that every page of it can go back to the system.
std::byte* allocate_pages(std::size_t bytes) {
  void* memory = std::aligned_alloc(page_bytes(), bytes);
  if (!memory) throw std::bad_alloc();
  return static_cast<std::byte*>(memory);
}

// Records are released long after their load, when no trim of the load's
// covers them, and malloc keeps what is freed in the middle of its heap
// resident: the pages go back to the system here. Malloc keeps its own
// bookkeeping outside a block it has handed out and writes into it only once
// it is freed, so no byte it reads is dropped.
void release_pages(std::byte* start, std::byte* end) {
  const std::uintptr_t first = round_up(address(start), page_bytes());
  const std::uintptr_t last = round_down(address(end), page_bytes());
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace

// A run of whole pages the arenas of one load are carved from. `holders`
// counts its arenas and its filler; `page_holders` the arenas on each page.
// A page no arena lies on any more is idle: idle pages go back to the system
// a few at a time, in one call per run, or all at once with the slab, so that
// dropping a whole file costs a fraction of a call per page.
struct RecordSlab {
  std::byte* base;
  std::byte* cursor;
  std::byte* end;
  std::atomic<std::size_t> holders{1};
  std::array<std::atomic<std::uint32_t>, kSlabPages> page_holders{};
  std::atomic<std::uint32_t> idle_pages{0};

  static RecordSlab* make() {
    auto slab = std::make_unique<RecordSlab>();
    const std::size_t bytes = kSlabPages * page_bytes();
    slab->base = allocate_pages(bytes);
    slab->cursor = slab->base;
    slab->end = slab->base + bytes;
    return slab.release();
  }

  static std::uint32_t bit(std::size_t page) { return std::uint32_t{1} << page; }

  std::size_t page_of(const std::byte* at) const {
    return static_cast<std::size_t>(at - base) / page_bytes();
  }

  void hold_pages(const std::byte* start, const std::byte* stop) {
    for (std::size_t page = page_of(start); page <= page_of(stop - 1); ++page) {
      if (page_holders[page].fetch_add(1, std::memory_order_relaxed) == 0) {
        idle_pages.fetch_and(~bit(page), std::memory_order_relaxed);
      }
    }
  }

  void drop_pages(const std::byte* start, const std::byte* stop) {
    std::uint32_t freed = 0;
    for (std::size_t page = page_of(start); page <= page_of(stop - 1); ++page) {
      if (page_holders[page].fetch_sub(1, std::memory_order_acq_rel) == 1) freed |= bit(page);
    }
    if (!freed) return;
    const std::uint32_t idle = idle_pages.fetch_or(freed, std::memory_order_acq_rel) | freed;
    if (std::popcount(idle) >= RecordSlabs::kIdlePagesPerRelease)
      release_idle(idle_pages.exchange(0, std::memory_order_acq_rel));
  }

  // The runs of `idle` that are still idle.
  void release_idle(std::uint32_t idle) {
    std::size_t run = kSlabPages;
    for (std::size_t page = 0; page <= kSlabPages; ++page) {
      const bool still_idle =
          page < kSlabPages && (idle & bit(page)) && page_holders[page].load(std::memory_order_acquire) == 0;
      if (still_idle && run == kSlabPages) run = page;
      if (!still_idle && run < kSlabPages) {
        release_pages(base + run * page_bytes(), base + page * page_bytes());
        run = kSlabPages;
      }
    }
  }

  void drop() noexcept {
    if (holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    release_pages(base, end);
    std::free(base);
    delete this;
  }
};

RecordArena::RecordArena(std::size_t bytes, RecordSlab* slab) noexcept
    : next_(reinterpret_cast<std::byte*>(this + 1)),
      end_(reinterpret_cast<std::byte*>(this) + bytes),
      own_bytes_(bytes),
      slab_(slab) {
  live_arena_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

RecordArena* RecordArena::create(std::size_t bytes) {
  const std::size_t total = round_up(sizeof(RecordArena) + bytes, page_bytes());
  return new (allocate_pages(total)) RecordArena(total, nullptr);
}

std::size_t RecordArena::live_bytes() noexcept { return live_arena_bytes.load(std::memory_order_relaxed); }

struct RecordArena::Block {
  Block* previous;
  std::size_t bytes;
};

std::size_t RecordArena::overflow_blocks() const noexcept {
  std::size_t count = 0;
  for (const Block* block = blocks_; block; block = block->previous) ++count;
  return count;
}

void RecordArena::destroy() noexcept {
  for (Block* block = blocks_; block;) {
    Block* previous = block->previous;
    live_arena_bytes.fetch_sub(block->bytes, std::memory_order_relaxed);
    std::free(block);
    block = previous;
  }
  live_arena_bytes.fetch_sub(own_bytes_, std::memory_order_relaxed);
  auto* start = reinterpret_cast<std::byte*>(this);
  const std::size_t bytes = own_bytes_;
  RecordSlab* slab = slab_;
  this->~RecordArena();
  if (slab) {
    slab->drop_pages(start, start + bytes);
    slab->drop();
  } else {
    release_pages(start, start + bytes);
    std::free(start);
  }
}

// A block beyond the arena's room only when its records take more than the
// estimate it was made with.
void* RecordArena::do_allocate(std::size_t bytes, std::size_t align) {
  std::uintptr_t start = round_up(address(next_), align);
  if (start + bytes > address(end_)) {
    const std::size_t block_bytes = sizeof(Block) + align + bytes;
    void* memory = std::malloc(block_bytes);
    if (!memory) throw std::bad_alloc();
    blocks_ = new (memory) Block{blocks_, block_bytes};
    live_arena_bytes.fetch_add(block_bytes, std::memory_order_relaxed);
    next_ = reinterpret_cast<std::byte*>(blocks_ + 1);
    end_ = static_cast<std::byte*>(memory) + block_bytes;
    start = round_up(address(next_), align);
  }
  next_ = reinterpret_cast<std::byte*>(start + bytes);
  return reinterpret_cast<void*>(start);
}

RecordArenaRef RecordSlabs::arena(std::size_t bytes) {
  const std::size_t needed = round_up(sizeof(RecordArena) + bytes, kPieceAlignment);
  if (needed > kSlabPages * page_bytes() / kLargeArenaDivisor)
    return RecordArenaRef(RecordArena::create(bytes));
  if (!slab_ || static_cast<std::size_t>(slab_->end - slab_->cursor) < needed) {
    finish();
    slab_ = RecordSlab::make();
  }
  std::byte* start = slab_->cursor;
  slab_->cursor += needed;
  slab_->hold_pages(start, start + needed);
  slab_->holders.fetch_add(1, std::memory_order_relaxed);
  return RecordArenaRef(new (start) RecordArena(needed, slab_));
}

void RecordSlabs::settle(RecordArena& arena) {
  auto* start = reinterpret_cast<std::byte*>(&arena);
  if (!slab_ || arena.slab_ != slab_ || arena.blocks_ || start + arena.own_bytes_ != slab_->cursor) return;
  auto* used = reinterpret_cast<std::byte*>(round_up(address(arena.next_), kPieceAlignment));
  // The pages past the records' last are no longer the arena's; the next
  // arena takes them, or finish() gives them back.
  for (std::size_t page = slab_->page_of(used - 1) + 1; page <= slab_->page_of(slab_->cursor - 1); ++page) {
    slab_->page_holders[page].fetch_sub(1, std::memory_order_relaxed);
  }
  live_arena_bytes.fetch_sub(static_cast<std::size_t>(slab_->cursor - used), std::memory_order_relaxed);
  arena.own_bytes_ = static_cast<std::size_t>(used - start);
  arena.end_ = used;
  slab_->cursor = used;
}

void RecordSlabs::finish() noexcept {
  if (!slab_) return;
  release_pages(slab_->cursor, slab_->end);
  slab_->drop();
  slab_ = nullptr;
}

}  // namespace brevink
