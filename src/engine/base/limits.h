// The limits and accounting figures that the engine, the YAML reader and the
// binding share, each with the reason for its value.
//
// The cache costs are fixed figures, not sizeof() of this build's records: the
// byte counts that cache_info reports, and so what a budget set by the user
// admits, must not change with the compiler, the platform or a refactoring.
// Each approximates the bytes the record it names keeps alive.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brevink {

// ---- Depth ----

// The deepest role or role-definition tree any walk accepts (the root and 999
// nested levels), published to the package as MAX_DEPTH. It is the
// interpreter's default recursion limit, where the package's pure code gives
// up, so both refuse the same trees with the same RecursionError.
inline constexpr std::uint64_t kMaxDepth = 1000;

// The most collections a YAML document may nest. Definition files nest a few
// levels; converting the tree to host objects recurses once per level, and
// this bound keeps that recursion far from the end of any thread's stack.
inline constexpr std::size_t YAML_NESTING_LIMIT = 100;

// ---- Caches: what is admitted ----

// Texts (permission strings, role argument values) longer than this are built
// without the caches. Real permissions and signatures are far shorter; a
// longer one is most likely crafted, and caching it would let a single token
// push genuine entries out.
inline constexpr std::size_t kMaxCachedText = 512;

// Built role trees are several times larger than permissions and are reused
// across many tokens, hence the larger budget; together they bound what one
// process keeps at 20 MiB.
inline constexpr std::uint64_t kDefaultRoleBudget = 16777216;
inline constexpr std::uint64_t kDefaultPermissionBudget = 4194304;

// No entry may cost more than the budget shifted right by this (a thirty-second
// of it): one large role cannot flush a cache, and an insertion never evicts
// the entry it has just stored.
inline constexpr unsigned kEntryShareShift = 5;

// ---- Caches: what an entry costs ----

// A cache node's own bookkeeping, charged to every entry: its two recency
// links, its cost, its allocation header, the table slot pointing to it (8
// bytes each) and the slot's control byte.
inline constexpr std::uint64_t kEntryOverhead = 41;

// A role-cache key: the definition reference and the header of its pair list.
inline constexpr std::uint64_t kRoleKeyCost = 56;
// Each (name, value) pair of a role-cache key: an owned name string and a
// shared value reference, with their allocation headers; the text lengths are
// added on top.
inline constexpr std::uint64_t kRoleKeyPairCost = 80;

// One built role record with its empty containers (name, args, declared names,
// permissions, sub-roles, index) and its allocation header.
inline constexpr std::uint64_t kRoleLevelCost = 328;
// Each bound argument of a role: its map entry, hash slot and name string
// header; the name's length is added on top.
inline constexpr std::uint64_t kRoleArgCost = 72;
// Each reserved permission slot: a permission's resource (type, value list,
// hash) and resource-name references.
inline constexpr std::uint64_t kRolePermissionSlotCost = 56;
// The permission list grows in steps of at least this many slots, so a role
// with any permissions is charged for no fewer.
inline constexpr std::uint64_t kRoleMinPermissionSlots = 4;
// Each permission's position in the resource-name index (32 bits).
inline constexpr std::uint64_t kRoleIndexPositionCost = 4;
// Each sub-role reference of a role.
inline constexpr std::uint64_t kRoleSubRoleCost = 8;
// Each distinct resource name in the index: its key view, its inline list of
// positions and the table's control byte.
inline constexpr std::uint64_t kRoleIndexNameCost = 57;

// A resource made while a role is built: its value list's record; plus one
// shared reference for each value.
inline constexpr std::uint64_t kResourceCost = 32;
inline constexpr std::uint64_t kResourceValueCost = 16;

// A cached permission: the stored value (definition reference, permission and
// its resource) and the header of the owned key text; the text's length, and
// kResourceValueCost per value, are added on top.
inline constexpr std::uint64_t kPermissionEntryCost = 144;
// A shared text record and its allocation header, charged for each value of a
// cached permission and for a resource name it does not share with its
// definition; the text's length is added on top.
inline constexpr std::uint64_t kSharedTextCost = 32;

}  // namespace brevink
