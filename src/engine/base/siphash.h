// SipHash-1-3 (one compression round, three finalisation rounds), the keyed
// hash the interpreter itself uses for str and bytes: fast on short inputs and
// not predictable without the key. Fed incrementally, so callers hash several
// pieces without first copying them into one buffer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace brevink {

struct SipKey {
  std::uint64_t k0;
  std::uint64_t k1;
};

class SipHasher13 {
 public:
  explicit SipHasher13(SipKey key)
      : v0_(key.k0 ^ 0x736f6d6570736575ULL),
        v1_(key.k1 ^ 0x646f72616e646f6dULL),
        v2_(key.k0 ^ 0x6c7967656e657261ULL),
        v3_(key.k1 ^ 0x7465646279746573ULL) {}

  void write(std::span<const unsigned char> bytes) {
    for (unsigned char byte : bytes) push(byte);
  }
  void write(std::string_view text) {
    write(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  }
  void write_byte(unsigned char byte) { push(byte); }
  // Least significant byte first.
  void write_u64(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) push(static_cast<unsigned char>(value >> (8 * i)));
  }

  std::uint64_t finish() {
    const std::uint64_t last = tail_ | (static_cast<std::uint64_t>(length_ & 0xff) << 56);
    compress(last);
    v2_ ^= 0xff;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void push(unsigned char byte) {
    tail_ |= static_cast<std::uint64_t>(byte) << (8 * (length_ % 8));
    ++length_;
    if (length_ % 8 == 0) {
      compress(tail_);
      tail_ = 0;
    }
  }

  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::size_t length_ = 0;
};

}  // namespace brevink
