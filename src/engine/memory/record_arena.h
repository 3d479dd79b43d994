// The memory of one role definition's records: its control block, its name's
// string (a long name's text is on the heap), its two lists and its clauses'
// permission definitions, made together once the role is finished, in room
// sized for them. Loading a file makes tens of bytes of records per byte of
// text in small pieces; from an arena they cost no allocator calls, no headers
// and no frees. Every record counts as one reference, through the allocator its
// shared pointer's control block keeps, so the arena goes with the last record
// made in it, whoever holds it: a record kept from a large file keeps its own
// role's arena and what it reaches, never the file.
//
// The arenas of a load are carved one after another from slabs (RecordSlabs),
// so that a role costs no allocation of its own. A slab counts, per page, the
// arenas that lie on it, and hands pages that none lies on any more back to
// the system a few at a time: a kept arena keeps the one or two pages it lies
// on resident, with at most a few idle ones beside them, and the slab goes
// once all its arenas have. Where transparent huge pages are "always" on, the
// kernel may fold a mostly released heap range back into one huge page; the
// slabs assume huge pages only where a program asks for them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>

namespace brevink {

struct RecordSlab;

class RecordArena final : public std::pmr::memory_resource {
 public:
  // A new arena of its own with one reference, the caller's, and room for at
  // least `bytes` of records in the allocation that holds the arena itself.
  static RecordArena* create(std::size_t bytes);

  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;

  void retain() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
  // The last release frees the arena and hands its pages back. Records are
  // built before they are shared, so no allocation races with a release.
  void release() noexcept {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
  }

  // The bytes the arena lies on, itself included, from its address.
  std::size_t own_bytes() const noexcept { return own_bytes_; }
  // Room left in the current block.
  std::size_t available_bytes() const noexcept { return static_cast<std::size_t>(end_ - next_); }
  // Blocks beyond its own bytes: requests that did not fit.
  std::size_t overflow_blocks() const noexcept;
  // Bytes held by every arena alive in the process.
  static std::size_t live_bytes() noexcept;

 private:
  struct Block;
  friend class RecordSlabs;

  RecordArena(std::size_t bytes, RecordSlab* slab) noexcept;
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
  // The slab the arena lies in; null for an arena of its own.
  RecordSlab* slab_;
  // One per record made in it, and one per holder of a RecordArenaRef.
  std::atomic<std::uint32_t> references_{1};
};

// One counted reference to an arena, or none, held by the code that fills it.
class RecordArenaRef {
 public:
  RecordArenaRef() = default;
  explicit RecordArenaRef(std::size_t bytes) : arena_(RecordArena::create(bytes)) {}
  // Adopts the caller's reference.
  explicit RecordArenaRef(RecordArena* arena) noexcept : arena_(arena) {}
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
  void reset() noexcept {
    if (arena_) arena_->release();
    arena_ = nullptr;
  }

  RecordArena* arena_ = nullptr;
};

// Carves arenas from slabs, one after another; the arena a request does not
// fit starts a new slab. All carving happens on one thread, before any of the
// records is shared, so a page that no arena holds any more is never one that
// another thread is writing.
class RecordSlabs {
 public:
  // Idle pages a slab gathers before it hands them back: fewer than this is
  // all that a kept arena can keep beside its own pages, in the slab it lies
  // on.
  static constexpr int kIdlePagesPerRelease = 4;

  RecordSlabs() = default;
  RecordSlabs(const RecordSlabs&) = delete;
  RecordSlabs& operator=(const RecordSlabs&) = delete;
  ~RecordSlabs() { finish(); }

  // A new arena with room for `bytes`: in the current slab, or one of its own
  // when it would take a large share of a slab.
  RecordArenaRef arena(std::size_t bytes);
  // Gives the room `arena` did not use back to the slab, for the next arena:
  // `arena` is the last one made, and its records are all made.
  void settle(RecordArena& arena);

 private:
  // Gives back the current slab's pages that no arena reached, and lets the
  // slab go with its last arena.
  void finish() noexcept;

  RecordSlab* slab_ = nullptr;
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
