// The process's hash seed and the keyed hashes built on it.
#include <gtest/gtest.h>
#include <sys/personality.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/hash_seed.h"
#include "engine/base/text_hash.h"
#include "yaml/keyed_tables.h"
#include "yaml/mapping_key.h"

namespace brevink {
namespace {

std::atomic<int> source_reads{0};

std::uint64_t counted_source() {
  source_reads.fetch_add(1);
  return 0x5eed;
}

TEST(SeedOnce, EightThreadsAtOnceReadTheSourceOnce) {
  SeedOnce cell(counted_source);
  std::vector<std::uint64_t> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = cell.get(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(cell.get(), 0x5eedu);
  EXPECT_EQ(source_reads.load(), 1);
  for (std::uint64_t seed : seen) EXPECT_EQ(seed, 0x5eedu);
}

TEST(HashSeed, TheProcessSeedStaysAndFreshReadsDiffer) {
  EXPECT_EQ(process_hash_seed(), process_hash_seed());
  // Two draws of 64 random bits agree once in 2^64 runs.
  EXPECT_NE(random_seed(), random_seed());
}

constexpr char kProbeVariable[] = "BREVINK_HASH_PROBE";
constexpr char kTextProbe[] = "--gtest_filter=HashSeed.TwoRunsWithoutAddressRandomisationHashApart";
constexpr char kYamlProbe[] = "--gtest_filter=HashSeed.TheYamlTablesHashApartInTwoSuchRuns";

// This test binary run again, with address-space randomisation off, in the
// probe role of `probe_test`; returns what it printed.
std::string probe_run(const char* probe_test) {
  int out[2];
  if (pipe(out) != 0) return "";
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    personality(ADDR_NO_RANDOMIZE);
    setenv(kProbeVariable, "1", 1);
    execl("/proc/self/exe", "core_tests", probe_test, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string printed;
  char buffer[256];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, got);
  close(out[0]);
  waitpid(child, nullptr, 0);
  const std::size_t at = printed.find("hash=");
  return at == std::string::npos ? "" : printed.substr(at, printed.find('\n', at) - at);
}

// Abseil's own salt is an address: with randomisation off, two runs would
// hash every text alike, and a crafted set of keys would collide every time.
TEST(HashSeed, TwoRunsWithoutAddressRandomisationHashApart) {
  if (std::getenv(kProbeVariable)) {
    std::printf("hash=%zu\n", TextHash{}("r+w:jobs/acme,production"));
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (personality(0xffffffff) == -1) GTEST_SKIP() << "personality() is not allowed here";
  const std::string first = probe_run(kTextProbe);
  const std::string second = probe_run(kTextProbe);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

MappingKey str_key(std::string_view text) {
  MappingKey key = MappingKey::of(MappingKey::Kind::Str);
  key.text = text;
  return key;
}

MappingKey int_key(__int128 number) {
  MappingKey key = MappingKey::of(MappingKey::Kind::Int);
  key.number = number;
  return key;
}

// The reader's tables take their keys from an untrusted text: each must hash
// under the process's seed, not under Abseil's address-derived salt alone.
TEST(HashSeed, TheYamlTablesHashApartInTwoSuchRuns) {
  if (std::getenv(kProbeVariable)) {
    const std::string long_text(100, 'k');
    std::printf("hash=%zu %zu %zu %zu %zu %zu\n", MappingKeyIndex::hasher{}(str_key("jobs")),
                MappingKeyIndex::hasher{}(str_key(long_text)), MappingKeyIndex::hasher{}(int_key(7)),
                TextSet::hasher{}("anchor"), TextMap<int>::hasher{}("anchor"),
                SeededMap<std::int32_t, int>::hasher{}(3600));
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (personality(0xffffffff) == -1) GTEST_SKIP() << "personality() is not allowed here";
  const std::vector<std::string> first = words_of(probe_run(kYamlProbe));
  const std::vector<std::string> second = words_of(probe_run(kYamlProbe));
  ASSERT_EQ(first.size(), 6u);
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_NE(first[i], second[i]) << "table hash " << i;
}

// Lengths around each read pattern of the text hash: empty, one to three
// bytes, four to sixteen, and the sixteen-byte blocks of longer texts.
const std::size_t kLengths[] = {0, 1, 3, 4, 7, 8, 15, 16, 17, 33, 512, 1500};

TEST(KeyedHash, TheSeedReachesTextsOfEveryLength) {
  for (std::size_t length : kLengths) {
    SCOPED_TRACE(length);
    std::string text(length, 'x');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
    const std::string copy = text;
    EXPECT_NE(text_hash(1, text), text_hash(2, text));
    EXPECT_EQ(text_hash(7, text), text_hash(7, copy));
    EXPECT_NE(keyed_hash(1, hashable(text)), keyed_hash(2, hashable(text)));
    EXPECT_EQ(TextHash{}(text), text_hash(process_hash_seed(), copy));
  }
}

// The short-text reads overlap; a byte that none of them covered would let
// texts differing only there collide under every seed.
TEST(KeyedHash, EveryBytePositionChangesTheHash) {
  for (std::size_t length = 1; length <= 40; ++length) {
    const std::string base(length, 'a');
    for (std::size_t at = 0; at < length; ++at) {
      std::string changed = base;
      changed[at] = 'b';
      EXPECT_NE(text_hash(5, base), text_hash(5, changed)) << "length " << length << ", byte " << at;
    }
    EXPECT_NE(text_hash(5, base), text_hash(5, base + '\0')) << "length " << length;
  }
}

TEST(KeyedHash, EveryByteAndTheSplitBetweenTextsCount) {
  const std::string base(40, 'a');
  std::string last = base;
  last.back() = 'b';
  std::string middle = base;
  middle[20] = 'b';
  EXPECT_NE(TextHash{}(base), TextHash{}(last));
  EXPECT_NE(TextHash{}(base), TextHash{}(middle));
  EXPECT_NE(keyed_hash(std::make_pair(hashable("ab"), hashable("c"))),
            keyed_hash(std::make_pair(hashable("a"), hashable("bc"))));
}

}  // namespace
}  // namespace brevink
