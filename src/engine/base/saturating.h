// Unsigned 64-bit arithmetic that stops at the largest value instead of
// wrapping: byte costs and counters must never come back round to small
// numbers and let an oversized entry into a cache.
#pragma once

#include <cstdint>

namespace brevink {

constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum < a ? UINT64_MAX : sum;
}

constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// Stops at 0.
constexpr std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace brevink
