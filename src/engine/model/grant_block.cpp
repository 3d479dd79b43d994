#include "engine/model/grant_block.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/model/role.h"

namespace brevink {
namespace {

// Each part's alignment divides the size of the part before it, so the header,
// grants, values and bytes pack without padding.
static_assert(sizeof(GrantBlock) % alignof(Grant) == 0);
static_assert(sizeof(Grant) % alignof(RoleValue) == 0);
static_assert(alignof(GrantBlock) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

}  // namespace

GrantBlock* GrantBlock::make(const std::vector<Permission>& permissions, std::size_t limit) {
  const std::size_t count = std::min(permissions.size(), limit);
  std::size_t values = 0;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    values += permissions[i].resource.values->size();
    for (const SharedText& value : *permissions[i].resource.values) bytes += value->size();
  }
  std::byte* raw = static_cast<std::byte*>(
      ::operator new(sizeof(GrantBlock) + count * sizeof(Grant) + values * sizeof(RoleValue) + bytes));
  auto* block = new (raw) GrantBlock();
  auto* grants = reinterpret_cast<Grant*>(block + 1);
  auto* classified = reinterpret_cast<RoleValue*>(grants + count);
  char* text = reinterpret_cast<char*>(classified + values);
  std::uint32_t next = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Permission& held = permissions[i];
    const auto& held_values = *held.resource.values;
    std::construct_at(grants + i, Grant{held.resource.type.get(), held.actions, next,
                                        static_cast<std::uint32_t>(held_values.size())});
    for (const SharedText& value : held_values) {
      std::memcpy(text, value->data(), value->size());
      std::construct_at(classified + next++, classify_role_value(std::string_view(text, value->size())));
      text += value->size();
    }
  }
  block->grants_ = std::span(grants, count);
  block->values_ = std::span(classified, values);
  return block;
}

void GrantBlock::release(GrantBlock* block) {
  if (!block) return;
  // Every part is trivially destructible.
  block->~GrantBlock();
  ::operator delete(static_cast<void*>(block));
}

}  // namespace brevink
