// The working memory of a role-tree build, kept per thread and reused by the
// next build, so that a cold build allocates only what the built roles keep.
//
// A build walks its tree depth first, so every list here is a stack: a level's
// keywords, resources and sub-roles lie above its parent's and are gone before
// the parent goes on. A sub-role's keywords extend its parent's, so they are
// the parent's range plus the names the sub-role adds, never a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "engine/model/action.h"
#include "engine/model/definitions.h"
#include "engine/model/resource_type.h"
#include "engine/model/role.h"
#include "engine/base/shared_text.h"

namespace brevink {

// A keyword of the level under way. The name and the value belong to records
// that outlive the build: the root's keyword map, a definition's argument
// names, or the shared "*".
struct Keyword {
  std::string_view name;
  const SharedText* value;
};

struct HeldResource {
  Resource resource;
  ActionSet actions = 0;
};

// Positions of one level's resources by their hash, open addressing over a
// power-of-two table whose memory the frame keeps between builds. A slot holds
// the position within the level plus one; 0 is empty.
class ResourceSlots {
 public:
  void reset(std::size_t expected);
  // The position of the resource equal to (type, values) under `hash`, or
  // kAbsent.
  std::size_t find(std::span<const HeldResource> level, const ResourceType* type,
                   std::span<const SharedText> values, std::uint64_t hash) const;
  // Files `position`, whose resource `find` has just missed.
  void add(std::span<const HeldResource> level, std::size_t position);
  // Room for `count` resources in all, made in one step instead of one per
  // doubling while they are added.
  void reserve(std::span<const HeldResource> level, std::size_t count);
  void release_if_larger_than(std::size_t slots);
  std::size_t retained_bytes() const { return slots_.capacity() * sizeof(std::uint32_t); }

  static constexpr std::size_t kAbsent = SIZE_MAX;

 private:
  void rehash(std::span<const HeldResource> level, std::size_t size);
  void place(std::uint64_t hash, std::uint32_t slot_value);

  std::vector<std::uint32_t> slots_;
  std::size_t filled_ = 0;
};

struct LevelFrame {
  // The root definition is held by the caller and every other by its parent.
  const RoleDefinition* definition = nullptr;
  // The level's keywords are keywords[0, keywords_end).
  std::size_t keywords_end = 0;
  std::size_t first_resource = 0;
  std::size_t first_sub_role = 0;
  // The index of the next sub-role definition to handle.
  std::size_t next_sub_definition = 0;
  // The memo hash of the level's definition and keywords.
  std::uint64_t memo_hash = 0;
  ResourceSlots slots;
};

// Built sub-roles by definition and keywords, for the length of one build.
struct MemoEntry {
  const RoleDefinition* definition;
  RoleRef role;
  // The previous entry under the same hash, or kNoEntry.
  std::uint32_t previous;
};

// The memo's first entry under each hash. What the scratch keeps of it is
// counted from two properties of Abseil's table, which
// tests/core/test_build_scratch.cpp holds the Abseil of the build to.
using MemoHeads = absl::flat_hash_map<std::uint64_t, std::uint32_t>;
// Each slot of the table takes its entry and one control byte.
inline constexpr std::size_t kMemoHeadBytes = sizeof(MemoHeads::value_type) + 1;
// clear() keeps a table of at most this many slots and frees a larger one.
inline constexpr std::size_t kMemoHeadsKeptByClear = 127;

struct BuildScratch {
  static constexpr std::uint32_t kNoEntry = UINT32_MAX;

  // Drops every record the last build left and keeps the memory while it
  // stays within kKeptScratchBytes; past that, each list gives back what it
  // holds beyond its share, so a thread keeps no more than the bound.
  void reset();
  // The heap memory the lists hold, filled or not.
  std::size_t retained_bytes() const;

  // Frames past `depth` are spare: they keep their slot tables for later levels.
  std::vector<LevelFrame> frames;
  std::size_t depth = 0;
  std::vector<Keyword> keywords;
  std::vector<HeldResource> resources;
  std::vector<RoleRef> sub_roles;
  // An entry's values while its resource may still prove a repeat.
  std::vector<SharedText> values;
  // Every resource the build has made, so that a level whose values repeat
  // another's shares its record.
  std::vector<HeldResource> made;
  ResourceSlots made_slots;
  std::vector<MemoEntry> memo;
  MemoHeads memo_heads;
};

// What a thread's scratch keeps between builds, at most: enough that a
// realistic build allocates nothing here, small enough that a service with
// many worker threads does not hold megabytes per thread.
inline constexpr std::size_t kKeptScratchBytes = 64 * 1024;

// The calling thread's scratch for the length of one build; a nested build on
// the same thread gets a scratch of its own. Reset on release, whether the
// build finished or failed.
class ScratchLease {
 public:
  ScratchLease();
  ~ScratchLease();
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;

  BuildScratch& operator*() const { return *scratch_; }
  BuildScratch* operator->() const { return scratch_; }

 private:
  std::unique_ptr<BuildScratch> own_;
  BuildScratch* scratch_;
};

}  // namespace brevink
