// Zero runs: which parts of a block become holes.
#include "output/zero_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One run as ForEachZeroRun reports it: offset and length within the block, and whether it is all
// zero; the defaulted == lets whole lists be compared.
struct ByteRun {
  std::size_t offset, length;
  bool zero;
  bool operator==(const ByteRun&) const = default;
};

// Collects the runs in the order the callback reports them; fileOffset is passed on unchanged as
// the block's place in the file.
std::vector<ByteRun> Runs(const std::vector<std::uint8_t>& data, std::uint64_t fileOffset) {
  std::vector<ByteRun> runs;
  ForEachZeroRun(data.data(), data.size(), fileOffset,
                 [&](std::size_t o, std::size_t n, bool z) { runs.push_back({o, n, z}); });
  return runs;
}

// A block of `n` zero bytes with a 1 at each of `ones`.
std::vector<std::uint8_t> Block(std::size_t n, std::vector<std::size_t> ones) {
  std::vector<std::uint8_t> b(n, 0);
  for (std::size_t i : ones) b[i] = 1;
  return b;
}

TEST(ZeroRuns, SplitsABlockIntoPagesOfZerosAndData) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> block;
    std::uint64_t fileOffset;
    std::vector<ByteRun> runs;
  };
  // The cases show pages of 4096 bytes counted from the file's start: at fileOffset 2048 the first
  // run ends at block offset 2048, the next page edge; one non-zero byte makes its whole page
  // data; a partial last page, or a block inside one page, is still judged zero or data on its
  // own.
  const std::vector<Case> cases = {
      {"all zero", Block(16384, {}), 0, {{0, 16384, true}}},
      {"all data", Block(8192, {0, 4096}), 0, {{0, 8192, false}}},
      {"data then zeros", Block(16384, {100}), 0, {{0, 4096, false}, {4096, 12288, true}}},
      {"zeros then data", Block(12288, {12287}), 0, {{0, 8192, true}, {8192, 4096, false}}},
      {"a last byte keeps its page", Block(12288, {8191}), 0,
       {{0, 4096, true}, {4096, 4096, false}, {8192, 4096, true}}},
      {"one page of data between zeros", Block(12288, {4096}), 0,
       {{0, 4096, true}, {4096, 4096, false}, {8192, 4096, true}}},
      {"pages counted from the file's start", Block(8192, {0}), 2048,
       {{0, 2048, false}, {2048, 6144, true}}},
      {"a partial last page may be zero", Block(5120, {0}), 0, {{0, 4096, false}, {4096, 1024, true}}},
      {"a 512-byte block of zeros", Block(512, {}), 1536, {{0, 512, true}}},
      {"a 512-byte block of data", Block(512, {511}), 1536, {{0, 512, false}}},
      {"empty", {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Runs(c.block, c.fileOffset), c.runs);
  }
}

TEST(ZeroRuns, IsAllZeroSeesEveryByteWhateverItsPlace) {
  // Lengths around the 64- and 8-byte steps, with the one non-zero byte at every position.
  for (std::size_t n : {1u, 7u, 8u, 9u, 63u, 64u, 65u, 200u}) {
    // One byte more than n, so the tested range starts at b.data() + 1, off the vector's
    // alignment.
    std::vector<std::uint8_t> b(n + 1, 0);
    EXPECT_TRUE(IsAllZero(b.data() + 1, n)) << n;  // unaligned start
    for (std::size_t i = 0; i < n; ++i) {
      // Walking the byte through every position puts it in each of IsAllZero's steps: for length
      // 200 that is three 64-byte steps and one 8-byte step; for 65, one 64-byte step and one
      // single byte.
      b[i + 1] = 0x80;
      EXPECT_FALSE(IsAllZero(b.data() + 1, n)) << "length " << n << ", byte " << i;
      b[i + 1] = 0;
    }
  }
  // With n zero no loop runs, so the null pointer is never read.
  EXPECT_TRUE(IsAllZero(nullptr, 0));
}

}  // namespace
