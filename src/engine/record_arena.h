// The memory of the definition records of a run of consecutive roles of one
// roles file. Loading a file makes tens of bytes of records per byte of text
// in small pieces; from an arena they cost no allocator calls, no headers and
// no frees, and their memory goes back to the system in one unmap. Every
// record counts as one reference, through the allocator its shared pointer's
// control block keeps, so the arena goes with the last record made in it:
// arenas are kept small, so that a record kept from a large file keeps a few
// of its neighbours' bytes, never the whole file's.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory_resource>
#include <new>

namespace brevink {

class RecordArena final : public std::pmr::memory_resource {
 public:
  // A new arena with one reference, the caller's, and room for at least
  // `bytes` of records in the mapping that holds the arena itself.
  static RecordArena* create(std::size_t bytes);

  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;

  void retain() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
  // The last release unmaps every block. Records are built before they are
  // shared, so no allocation races with a release.
  void release() noexcept {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
  }

  // Bytes this arena holds, itself included, for tests and benchmarks.
  std::size_t reserved_bytes() const noexcept { return reserved_; }
  // Room left in the current block.
  std::size_t available_bytes() const noexcept { return static_cast<std::size_t>(end_ - next_); }
  // Blocks beyond the first: requests that did not fit.
  std::size_t overflow_blocks() const noexcept { return overflow_blocks_; }
  // Bytes held by every arena alive in the process.
  static std::size_t live_bytes() noexcept;

 private:
  struct Block;

  RecordArena(std::byte* next, std::byte* end, std::size_t bytes) noexcept
      : next_(next), end_(end), own_bytes_(bytes), reserved_(bytes) {}
  ~RecordArena() override = default;
  void destroy() noexcept;

  void* do_allocate(std::size_t bytes, std::size_t align) override;
  // Freed pieces are not reused: the records of an arena are freed together.
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  Block* blocks_ = nullptr;
  std::byte* next_;
  std::byte* end_;
  std::size_t own_bytes_;
  std::size_t reserved_;
  std::size_t overflow_blocks_ = 0;
  std::atomic<std::size_t> references_{1};
};

// One counted reference to an arena, or none, held by the code that fills it.
class RecordArenaRef {
 public:
  RecordArenaRef() = default;
  explicit RecordArenaRef(std::size_t bytes) : arena_(RecordArena::create(bytes)) {}
  RecordArenaRef(RecordArenaRef&& other) noexcept : arena_(other.arena_) { other.arena_ = nullptr; }
  RecordArenaRef& operator=(RecordArenaRef&& other) noexcept {
    if (this != &other) {
      reset();
      arena_ = other.arena_;
      other.arena_ = nullptr;
    }
    return *this;
  }
  ~RecordArenaRef() { reset(); }
  // Another reference to the same arena.
  RecordArenaRef share() const {
    if (arena_) arena_->retain();
    return RecordArenaRef(arena_);
  }
  RecordArena& operator*() const { return *arena_; }
  RecordArena* get() const { return arena_; }

 private:
  explicit RecordArenaRef(RecordArena* retained) noexcept : arena_(retained) {}
  void reset() noexcept {
    if (arena_) arena_->release();
    arena_ = nullptr;
  }

  RecordArena* arena_ = nullptr;
};

// For std::allocate_shared: each copy holds a reference to the arena, so a
// control block made with it keeps the arena alive until it is destroyed, after
// the record it holds.
template <class T>
class ArenaAllocator {
 public:
  using value_type = T;

  explicit ArenaAllocator(RecordArena& arena) noexcept : arena_(&arena) { arena_->retain(); }
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.arena()) {
    arena_->retain();
  }
  ArenaAllocator(const ArenaAllocator& other) noexcept : arena_(other.arena_) { arena_->retain(); }
  ArenaAllocator& operator=(const ArenaAllocator&) = delete;
  ~ArenaAllocator() { arena_->release(); }

  T* allocate(std::size_t n) { return static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T*, std::size_t) noexcept {}

  RecordArena* arena() const noexcept { return arena_; }

  template <class U>
  bool operator==(const ArenaAllocator<U>& other) const noexcept {
    return arena_ == other.arena();
  }

 private:
  RecordArena* arena_;
};

}  // namespace brevink
