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
//
// One thread carves: it makes the arenas of a load and every record in them
// before any record is shared (debug builds check it). Records are released
// from any thread.
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#ifndef NDEBUG
#include <thread>
#endif

namespace brevink {

// Arenas are carved from a slab at this alignment, and room for records
// aligned to no more allows this much padding beside each piece.
inline constexpr std::size_t kPieceAlignment = alignof(std::max_align_t);

// What std::allocate_shared with an ArenaAllocator takes beside the record it
// makes, for a record aligned to at most kPieceAlignment: the control block's
// vtable pointer, its two counts and the allocator, rounded up to the record's
// alignment. Room for records is sized with it; a core test
// (RoleRecordMemory) fails when the standard library in use takes more.
inline constexpr std::size_t kArenaControlBlockBytes = 32;

// The thread that carves an arena or a run of slabs, checked in debug builds
// and nothing in others.
class CarvingThread {
 public:
  void check() const noexcept {
#ifndef NDEBUG
    assert(std::this_thread::get_id() == owner_ && "only the thread that made it carves an arena");
#endif
  }

 private:
#ifndef NDEBUG
  std::thread::id owner_ = std::this_thread::get_id();
#endif
};

struct RecordSlab;

class RecordArena final : public std::pmr::memory_resource {
 public:
  // A new arena of its own with one reference, the caller's, and room for at
  // least `bytes` of records in the allocation that holds the arena itself.
  static RecordArena* create(std::size_t bytes);
  // A new arena with one reference, carved from `slab` at its cursor, with
  // room for `bytes` of records; null when the slab has not that much left.
  static RecordArena* carve(RecordSlab& slab, std::size_t bytes);
  // What carve() takes from a slab for room of `bytes`, the arena included.
  static std::size_t carved_bytes(std::size_t bytes) noexcept;

  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;

  void retain() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
  // The last release frees the arena and hands its pages back. Records are
  // built before they are shared, so no allocation races with a release.
  void release() noexcept {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
  }

  // Once its records are all made: when it is the last arena carved from a
  // slab that is still being carved, the room its records left goes back to
  // the slab, and with it its hold on the pages past its last record, for the
  // next arena. Otherwise it keeps its room. Pieces asked for afterwards get
  // blocks of their own.
  void shrink_to_used() noexcept;

 private:
  struct Block;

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
  // The bytes the arena lies on, itself included, from its address.
  std::size_t own_bytes_;
  // The slab the arena lies in; null for an arena of its own.
  RecordSlab* slab_;
  // One per record made in it, and one per holder of a RecordArenaRef.
  std::atomic<std::uint32_t> references_{1};
  [[no_unique_address]] CarvingThread carver_;
};

// One counted reference to an arena, or none, held by the code that fills it.
class RecordArenaRef {
 public:
  RecordArenaRef() = default;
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
  RecordArena* operator->() const { return arena_; }
  RecordArena* get() const { return arena_; }

 private:
  void reset() noexcept {
    if (arena_) arena_->release();
    arena_ = nullptr;
  }

  RecordArena* arena_ = nullptr;
};

// Chooses the slab each arena of a load is carved from: the current one, a
// new one when the request does not fit what is left of it, or none for an
// arena that would take a large share of a slab. A slab stops being carved
// when the next one starts or when this goes; its room past the last arena
// then goes back to the system.
class RecordSlabs {
 public:
  // Idle pages a slab gathers before it hands them back: fewer than this is
  // all that a kept arena can keep beside its own pages, in the slab it lies
  // on.
  static constexpr int kIdlePagesPerRelease = 4;

  RecordSlabs() = default;
  RecordSlabs(const RecordSlabs&) = delete;
  RecordSlabs& operator=(const RecordSlabs&) = delete;
  ~RecordSlabs() { close(); }

  // A new arena with room for `bytes`.
  RecordArenaRef arena(std::size_t bytes);

 private:
  void close() noexcept;

  RecordSlab* slab_ = nullptr;
  [[no_unique_address]] CarvingThread carver_;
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
