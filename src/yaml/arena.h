// A bump allocator for one YAML value tree. Every node, text and child array of
// a tree lives in its document's arena, so a tree of any shape (aliases make it
// a graph of shared nodes) is released in one sweep over a few blocks, never by
// walking the nodes.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace brevink {

class YamlArena {
 public:
  YamlArena() = default;
  YamlArena(const YamlArena&) = delete;
  YamlArena& operator=(const YamlArena&) = delete;

  // Blocks come from operator new[], aligned for any fundamental type, so an
  // offset aligned to `align` (a power of two) gives an aligned address.
  void* allocate(std::size_t bytes, std::size_t align) {
    std::size_t start = (used_ + align - 1) & ~(align - 1);
    if (start + bytes > capacity_) return allocate_slow(bytes, align);
    used_ = start + bytes;
    return current_ + start;
  }

  // Only trivially destructible objects: the arena never runs destructors.
  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
  }

  std::string_view store(std::string_view text) {
    if (text.empty()) return {};
    char* out = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(out, text.data(), text.size());
    return {out, text.size()};
  }

  template <class T>
  std::span<T> store(std::span<const T> items) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (items.empty()) return {};
    T* out = static_cast<T*>(allocate(items.size_bytes(), alignof(T)));
    std::memcpy(static_cast<void*>(out), items.data(), items.size_bytes());
    return {out, items.size()};
  }

 private:
  void* allocate_slow(std::size_t bytes, std::size_t align);

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* current_ = nullptr;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::size_t next_block_ = 16 * 1024;
};

}  // namespace brevink
