// The per-thread working memory of role-tree builds and a level's resource index.
#include "engine/build_scratch.h"

#include <algorithm>
#include <bit>

namespace brevink {
namespace {

// At most half the slots are filled, so a probe ends soon at an empty one.
constexpr std::size_t kMinSlots = 16;

// What a thread keeps past a build: enough for any realistic role, so the
// next build allocates nothing here, and no more.
constexpr std::size_t kKeptFrames = 64;
constexpr std::size_t kKeptEntries = 4096;
constexpr std::size_t kKeptSlots = 2 * kKeptEntries;

template <class T>
void keep_at_most(std::vector<T>& list, std::size_t kept) {
  list.clear();
  if (list.capacity() > kept) std::vector<T>().swap(list);
}

// Holds no record between builds, only memory, so its destruction at the
// thread's exit releases nothing but that.
thread_local BuildScratch thread_scratch;
thread_local bool in_use = false;

}  // namespace

void ResourceSlots::reset(std::size_t expected) {
  const std::size_t size = std::max(kMinSlots, std::bit_ceil(2 * expected));
  slots_.assign(size, 0);
  filled_ = 0;
}

std::size_t ResourceSlots::find(std::span<const HeldResource> level, const ResourceType* type,
                                std::span<const SharedText> values, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint32_t slot = slots_[at];
    if (slot == 0) return kAbsent;
    const Resource& held = level[slot - 1].resource;
    if (held.hash == hash && held.type.get() == type && resource_values_equal(*held.values, values))
      return slot - 1;
  }
}

void ResourceSlots::add(std::span<const HeldResource> level, std::size_t position) {
  if (2 * (filled_ + 1) > slots_.size()) grow(level);
  place(level[position].resource.hash, static_cast<std::uint32_t>(position + 1));
  ++filled_;
}

void ResourceSlots::grow(std::span<const HeldResource> level) {
  slots_.assign(2 * slots_.size(), 0);
  for (std::size_t i = 0; i < filled_; ++i) place(level[i].resource.hash, static_cast<std::uint32_t>(i + 1));
}

void ResourceSlots::place(std::uint64_t hash, std::uint32_t slot_value) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hash & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  slots_[at] = slot_value;
}

void ResourceSlots::release_if_larger_than(std::size_t slots) {
  if (slots_.capacity() > slots) std::vector<std::uint32_t>().swap(slots_);
  filled_ = 0;
}

void BuildScratch::reset() {
  depth = 0;
  if (frames.size() > kKeptFrames) {
    frames.resize(kKeptFrames);
    frames.shrink_to_fit();
  }
  for (LevelFrame& frame : frames) frame.slots.release_if_larger_than(kKeptSlots);
  keep_at_most(keywords, kKeptEntries);
  keep_at_most(resources, kKeptEntries);
  keep_at_most(sub_roles, kKeptEntries);
  keep_at_most(values, kKeptEntries);
  keep_at_most(made, kKeptEntries);
  made_slots.release_if_larger_than(kKeptSlots);
  keep_at_most(memo, kKeptEntries);
  memo_heads.clear();
}

ScratchLease::ScratchLease() {
  if (in_use) {
    own_ = std::make_unique<BuildScratch>();
    scratch_ = own_.get();
    return;
  }
  in_use = true;
  scratch_ = &thread_scratch;
}

ScratchLease::~ScratchLease() {
  scratch_->reset();
  if (!own_) in_use = false;
}

}  // namespace brevink
