// Record arenas, the slabs they are carved from, and the pages the slabs hand
// back to the system as their arenas go.
#include "engine/memory/record_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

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

// The pages [first, first + count) of a slab's page mask.
std::uint32_t page_run(int first, int count) {
  return static_cast<std::uint32_t>(((std::uint64_t{1} << count) - 1) << first);
}

}  // namespace

// A run of whole pages the arenas of one load are carved from, one after
// another at the cursor, by one thread, until the slab is closed. `holders`
// counts its arenas, and its carver until then; `page_holders` the arenas on
// each page. A page no arena lies on any more is idle: idle pages go back to
// the system a few at a time, in one call per run, or all at once with the
// slab, so that dropping a whole file costs a fraction of a call per page.
struct RecordSlab {
  std::byte* base;
  std::byte* cursor;
  std::byte* end;
  // Read and written only by the carving thread.
  bool carving = true;
  std::atomic<std::size_t> holders{1};
  std::array<std::atomic<std::uint32_t>, kSlabPages> page_holders{};
  std::atomic<std::uint32_t> idle_pages{0};

  static std::size_t bytes() { return kSlabPages * page_bytes(); }

  static RecordSlab* make() {
    auto slab = std::make_unique<RecordSlab>();
    slab->base = allocate_pages(bytes());
    slab->cursor = slab->base;
    slab->end = slab->base + bytes();
    return slab.release();
  }

  // `bytes` at the cursor for one more arena; null when they do not fit.
  std::byte* carve(std::size_t bytes) {
    if (!carving || static_cast<std::size_t>(end - cursor) < bytes) return nullptr;
    std::byte* start = cursor;
    cursor += bytes;
    hold_pages(start, cursor);
    holders.fetch_add(1, std::memory_order_relaxed);
    return start;
  }

  // Takes [used, stop) back from the arena that ends there when it is the last
  // carved and the slab is still carved: the pages past `used` are then no
  // longer the arena's, and the next arena takes them or close() gives them
  // back. Whether it took them.
  bool take_back(std::byte* used, const std::byte* stop) {
    if (!carving || stop != cursor) return false;
    for (std::size_t page = page_of(used - 1) + 1; page <= page_of(stop - 1); ++page) {
      page_holders[page].fetch_sub(1, std::memory_order_relaxed);
    }
    cursor = used;
    return true;
  }

  // The arena that lay on [start, stop) has gone: its pages, then its hold on
  // the slab.
  void give_back(const std::byte* start, const std::byte* stop) noexcept {
    drop_pages(start, stop);
    drop();
  }

  // No more carving: the room past the cursor goes back to the system, and the
  // slab goes with its last arena.
  void close() noexcept {
    carving = false;
    release_pages(cursor, end);
    drop();
  }

 private:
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

  // The pages of `idle` that no arena has taken since, one call per run.
  void release_idle(std::uint32_t idle) {
    std::uint32_t still_idle = 0;
    for (std::uint32_t left = idle; left; left &= left - 1) {
      const int page = std::countr_zero(left);
      if (page_holders[page].load(std::memory_order_acquire) == 0) still_idle |= bit(page);
    }
    while (still_idle) {
      const int first = std::countr_zero(still_idle);
      const int count = std::countr_one(still_idle >> first);
      release_pages(base + first * page_bytes(), base + (first + count) * page_bytes());
      still_idle &= ~page_run(first, count);
    }
  }

  void drop() noexcept {
    if (holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    release_pages(base, end);
    std::free(base);
    delete this;
  }
};

struct RecordArena::Block {
  Block* previous;
};

RecordArena::RecordArena(std::size_t bytes, RecordSlab* slab) noexcept
    : next_(reinterpret_cast<std::byte*>(this + 1)),
      end_(reinterpret_cast<std::byte*>(this) + bytes),
      own_bytes_(bytes),
      slab_(slab) {}

std::size_t RecordArena::carved_bytes(std::size_t bytes) noexcept {
  return round_up(sizeof(RecordArena) + bytes, kPieceAlignment);
}

RecordArena* RecordArena::create(std::size_t bytes) {
  const std::size_t total = round_up(sizeof(RecordArena) + bytes, page_bytes());
  return new (allocate_pages(total)) RecordArena(total, nullptr);
}

RecordArena* RecordArena::carve(RecordSlab& slab, std::size_t bytes) {
  const std::size_t needed = carved_bytes(bytes);
  std::byte* start = slab.carve(needed);
  return start ? new (start) RecordArena(needed, &slab) : nullptr;
}

void RecordArena::shrink_to_used() noexcept {
  carver_.check();
  if (!slab_ || blocks_) return;
  auto* start = reinterpret_cast<std::byte*>(this);
  auto* used = reinterpret_cast<std::byte*>(round_up(address(next_), kPieceAlignment));
  if (!slab_->take_back(used, start + own_bytes_)) return;
  own_bytes_ = static_cast<std::size_t>(used - start);
  end_ = used;
}

void RecordArena::destroy() noexcept {
  for (Block* block = blocks_; block;) {
    Block* previous = block->previous;
    std::free(block);
    block = previous;
  }
  auto* start = reinterpret_cast<std::byte*>(this);
  std::byte* stop = start + own_bytes_;
  RecordSlab* slab = slab_;
  this->~RecordArena();
  if (slab) {
    slab->give_back(start, stop);
  } else {
    release_pages(start, stop);
    std::free(start);
  }
}

// A block beyond the arena's room only when its records take more than the
// estimate it was made with.
void* RecordArena::do_allocate(std::size_t bytes, std::size_t align) {
  carver_.check();
  std::uintptr_t start = round_up(address(next_), align);
  if (start + bytes > address(end_)) {
    const std::size_t block_bytes = sizeof(Block) + align + bytes;
    void* memory = std::malloc(block_bytes);
    if (!memory) throw std::bad_alloc();
    blocks_ = new (memory) Block{blocks_};
    next_ = reinterpret_cast<std::byte*>(blocks_ + 1);
    end_ = static_cast<std::byte*>(memory) + block_bytes;
    start = round_up(address(next_), align);
  }
  next_ = reinterpret_cast<std::byte*>(start + bytes);
  return reinterpret_cast<void*>(start);
}

RecordArenaRef RecordSlabs::arena(std::size_t bytes) {
  carver_.check();
  if (RecordArena::carved_bytes(bytes) > RecordSlab::bytes() / kLargeArenaDivisor)
    return RecordArenaRef(RecordArena::create(bytes));
  if (slab_) {
    if (RecordArena* arena = RecordArena::carve(*slab_, bytes)) return RecordArenaRef(arena);
    close();
  }
  slab_ = RecordSlab::make();
  return RecordArenaRef(RecordArena::carve(*slab_, bytes));
}

void RecordSlabs::close() noexcept {
  if (slab_) slab_->close();
  slab_ = nullptr;
}

}  // namespace brevink
