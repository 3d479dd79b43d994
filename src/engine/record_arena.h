// The memory of the definition records one roles file produces. Loading a file
// makes tens of bytes of records per byte of text in small pieces; from one
// arena they cost no allocator calls, no headers and no frees, and their memory
// goes back to the system in one go. The arena lives as long as any record
// made in it: every record counts as one reference, through the allocator its
// shared pointer's control block keeps.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory_resource>
#include <new>

namespace brevink {

class RecordArena final : public std::pmr::memory_resource {
 public:
  // A new arena with one reference, the caller's.
  static RecordArena* create();

  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;

  void retain() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
  // The last release unmaps every block. Records are built before they are
  // shared, so no allocation races with a release.
  void release() noexcept {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
  }

  // Bytes held in blocks, for tests and benchmarks.
  std::size_t reserved_bytes() const noexcept { return reserved_; }

 private:
  struct Block;

  RecordArena() = default;
  ~RecordArena() override = default;
  void destroy() noexcept;

  void* do_allocate(std::size_t bytes, std::size_t align) override;
  // Freed pieces are not reused: the records of a load are freed together.
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  Block* blocks_ = nullptr;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  std::size_t reserved_ = 0;
  std::atomic<std::size_t> references_{1};
};

// One counted reference to an arena, held by the code that fills it.
class RecordArenaRef {
 public:
  RecordArenaRef() : arena_(RecordArena::create()) {}
  RecordArenaRef(const RecordArenaRef&) = delete;
  RecordArenaRef& operator=(const RecordArenaRef&) = delete;
  ~RecordArenaRef() { arena_->release(); }
  RecordArena& operator*() const { return *arena_; }
  RecordArena* get() const { return arena_; }

 private:
  RecordArena* arena_;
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
