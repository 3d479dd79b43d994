// The per-process random key of every engine hash. Abseil's own salt comes
// from address-space randomisation, which an attacker may know or a machine
// may switch off; the texts hashed here come from tokens, so a predictable
// hash would let crafted claims pile every key into one bucket.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace brevink {

// Holds a seed read from `source` once, on first use, however many threads
// ask for it at the same moment.
class SeedOnce {
 public:
  using Source = std::uint64_t (*)();

  explicit constexpr SeedOnce(Source source) : source_(source) {}
  SeedOnce(const SeedOnce&) = delete;
  SeedOnce& operator=(const SeedOnce&) = delete;

  // After the first read, one acquire load: every hash asks for the seed.
  std::uint64_t get() {
    if (!ready_.load(std::memory_order_acquire)) {
      std::call_once(once_, [this] {
        seed_ = source_();
        ready_.store(true, std::memory_order_release);
      });
    }
    return seed_;
  }

 private:
  Source source_;
  std::once_flag once_;
  std::atomic<bool> ready_{false};
  std::uint64_t seed_ = 0;
};

// Eight bytes from the kernel's random source (getrandom, or the C++
// library's random_device where a sandbox refuses getrandom).
std::uint64_t random_seed();

// The cell of the process's seed; only process_hash_seed() reads it.
inline constinit SeedOnce process_seed_cell{random_seed};

// The process's seed: random_seed() read on first use and kept for the
// process's life. Inline, since every text hash asks for it.
inline std::uint64_t process_hash_seed() { return process_seed_cell.get(); }

}  // namespace brevink
