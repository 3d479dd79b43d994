// The per-thread working memory of role-tree builds and a level's resource index.
#include "engine/build/build_scratch.h"

#include <algorithm>
#include <bit>

namespace brevink {
namespace {

// At most half the slots are filled, so a probe ends soon at an empty one.
constexpr std::size_t kMinSlots = 16;

// Each list's share of kKeptScratchBytes, kept even when the whole is over
// it: a tree a few levels deep with a hundred or so resources.
constexpr std::size_t kKeptFrames = 16;
constexpr std::size_t kKeptFrameSlots = 256;
constexpr std::size_t kKeptEntries = 128;
constexpr std::size_t kKeptMadeSlots = 2 * kKeptEntries;

constexpr std::size_t kSharesBytes =
    kKeptFrames * (sizeof(LevelFrame) + kKeptFrameSlots * sizeof(std::uint32_t)) +
    kKeptEntries * (sizeof(Keyword) + 2 * sizeof(HeldResource) + sizeof(RoleRef) + sizeof(SharedText) +
                    sizeof(MemoEntry)) +
    kKeptMadeSlots * sizeof(std::uint32_t) + kMemoHeadsKeptByClear * kMemoHeadBytes;
static_assert(kSharesBytes <= kKeptScratchBytes, "the shares must fit the kept bound");

template <class T>
std::size_t capacity_bytes(const std::vector<T>& list) {
  return list.capacity() * sizeof(T);
}

template <class T>
void keep_at_most(std::vector<T>& list, std::size_t kept) {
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
  if (2 * (filled_ + 1) > slots_.size()) rehash(level, 2 * slots_.size());
  place(level[position].resource.hash, static_cast<std::uint32_t>(position + 1));
  ++filled_;
}

void ResourceSlots::reserve(std::span<const HeldResource> level, std::size_t count) {
  const std::size_t size = std::bit_ceil(2 * count);
  if (size > slots_.size()) rehash(level, size);
}

void ResourceSlots::rehash(std::span<const HeldResource> level, std::size_t size) {
  slots_.assign(size, 0);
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
  keywords.clear();
  resources.clear();
  sub_roles.clear();
  values.clear();
  made.clear();
  memo.clear();
  memo_heads.clear();
  if (retained_bytes() <= kKeptScratchBytes) return;
  if (frames.capacity() > kKeptFrames) {
    frames.resize(std::min(frames.size(), kKeptFrames));
    frames.shrink_to_fit();
  }
  for (LevelFrame& frame : frames) frame.slots.release_if_larger_than(kKeptFrameSlots);
  keep_at_most(keywords, kKeptEntries);
  keep_at_most(resources, kKeptEntries);
  keep_at_most(sub_roles, kKeptEntries);
  keep_at_most(values, kKeptEntries);
  keep_at_most(made, kKeptEntries);
  made_slots.release_if_larger_than(kKeptMadeSlots);
  keep_at_most(memo, kKeptEntries);
}

std::size_t BuildScratch::retained_bytes() const {
  std::size_t bytes = capacity_bytes(frames);
  for (const LevelFrame& frame : frames) bytes += frame.slots.retained_bytes();
  bytes += capacity_bytes(keywords) + capacity_bytes(resources) + capacity_bytes(sub_roles) +
           capacity_bytes(values) + capacity_bytes(made) + capacity_bytes(memo);
  bytes += made_slots.retained_bytes();
  return bytes + memo_heads.capacity() * kMemoHeadBytes;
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
