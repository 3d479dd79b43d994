// SipHash-1-3 against the interpreter's own bytes hash, which is the same
// function: with PYTHONHASHSEED=0 its key is zero, and
// hash(bytes(range(n))) gives the values below (read as unsigned).
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/base/siphash.h"

namespace brevink {
namespace {

constexpr SipKey kKey{0, 0};

std::uint64_t hash_of_prefix(std::size_t length) {
  std::vector<unsigned char> message(length);
  for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<unsigned char>(i);
  SipHasher13 hasher(kKey);
  hasher.write(message);
  return hasher.finish();
}

TEST(SipHash13, MatchesReferenceVectors) {
  const std::pair<std::size_t, std::uint64_t> vectors[] = {
      {1, 0x68a914128e01e473ULL},  {7, 0x2f098ab0c751325aULL},  {8, 0xead411e67ebe2eeaULL},
      {15, 0xf30eb725bb91c9eaULL}, {16, 0x8972188433a5c5b7ULL}, {31, 0x169739443111d49bULL},
  };
  for (const auto& [length, expected] : vectors) EXPECT_EQ(hash_of_prefix(length), expected) << length;
}

TEST(SipHash13, PiecesHashAsOneMessage) {
  SipHasher13 whole(kKey);
  whole.write("permission\xff");
  SipHasher13 pieces(kKey);
  pieces.write("permis");
  pieces.write("sion");
  pieces.write_byte(0xff);
  EXPECT_EQ(whole.finish(), pieces.finish());
}

}  // namespace
}  // namespace brevink
