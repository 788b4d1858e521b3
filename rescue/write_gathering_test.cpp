// The rescue's write gathering: runs that grow forward and backward in one block, what it refuses, and
// the reuse of its memory after a clear.
#include "rescue/write_gathering.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The bytes of a store at `pos`: each byte says where it lies, so that a byte in the wrong place shows.
std::string StoreBytes(std::uint64_t pos, std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((pos + i) * 7 % 251);
  return bytes;
}

struct Write {
  std::uint64_t pos;
  std::size_t size;
};

struct RunWanted {
  std::uint64_t pos;
  std::size_t size;
};

// Adds `writes` to `g`, each of them taken, then checks the runs: where they start, how long they are,
// that each holds the store's bytes, and that they are all the gathering holds.
void ExpectRuns(WriteGathering& g, const std::vector<Write>& writes, const std::vector<RunWanted>& wanted) {
  for (const Write& w : writes) {
    const std::string bytes = StoreBytes(w.pos, w.size);
    ASSERT_TRUE(g.Add(w.pos, reinterpret_cast<const std::uint8_t*>(bytes.data()), w.size)) << "at " << w.pos;
  }
  std::size_t total = 0;
  for (const RunWanted& r : wanted) total += r.size;
  EXPECT_EQ(g.Bytes(), total);
  const std::vector<WriteGathering::Run> runs = g.Runs();
  ASSERT_EQ(runs.size(), wanted.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_EQ(runs[i].pos, wanted[i].pos);
    ASSERT_EQ(runs[i].size, wanted[i].size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(runs[i].bytes), runs[i].size), StoreBytes(wanted[i].pos, wanted[i].size));
  }
}

TEST(WriteGathering, GathersRunsForwardAndBackwardWithTheirBytesInPlace) {
  const struct {
    const char* name;
    std::vector<Write> writes;
    std::vector<RunWanted> runs;
  } cases[] = {
      {"clusters in order are one run", {{0, 4096}, {4096, 4096}, {8192, 100}}, {{0, 8292}}},
      {"a gap begins a new run", {{0, 512}, {2048, 512}, {2560, 512}}, {{0, 512}, {2048, 1024}}},
      {"an edge read backward is one run", {{9728, 512}, {9216, 512}, {8704, 512}}, {{8704, 1536}}},
      // Trimming: an area's leading edge forward, then its trailing edge back; then the next area.
      {"a leading edge, a trailing edge, the next area",
       {{1024, 512}, {1536, 512}, {8192, 512}, {7680, 512}, {7168, 512}, {20000, 512}, {20512, 512}},
       {{1024, 1024}, {7168, 1536}, {20000, 1024}}},
      {"two trailing edges, each back from its end", {{5000, 10}, {4990, 10}, {9000, 10}, {8990, 10}, {8980, 10}},
       {{4990, 20}, {8980, 30}}},
      // A run that grew backward does not grow forward: the bytes after it are a run of their own.
      {"forward after backward is a new run", {{600, 100}, {500, 100}, {700, 50}}, {{500, 200}, {700, 50}}},
      {"backward onto a run that grew forward", {{1000, 100}, {1100, 100}, {900, 100}, {800, 100}}, {{800, 400}}},
      {"an earlier run is not grown: only the last one", {{0, 100}, {500, 100}, {100, 100}}, {{0, 100}, {500, 100}, {100, 100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteGathering g(1 << 20);
    ASSERT_NO_FATAL_FAILURE(ExpectRuns(g, c.writes, c.runs));
  }
}

TEST(WriteGathering, FullAtItsLimitAndRefusesWhatItCannotHold) {
  WriteGathering g(4096);
  const std::string bytes = StoreBytes(0, 8192);
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  EXPECT_FALSE(g.Add(0, b, 4096)) << "a write as large as the gathering goes to the file at once";
  EXPECT_TRUE(g.Empty());
  ASSERT_TRUE(g.Add(0, b, 3000));
  EXPECT_FALSE(g.Full());
  // The last write may take the gathering past its limit (it holds twice as much); then it takes no more.
  ASSERT_TRUE(g.Add(6000, b + 6000, 2000));
  ASSERT_TRUE(g.Full());
  EXPECT_FALSE(g.Add(3000, b + 3000, 10));
  ASSERT_NO_FATAL_FAILURE(ExpectRuns(g, {}, {{0, 3000}, {6000, 2000}}));
  // Cleared, it gathers afresh in the same memory, backward runs included.
  g.Clear();
  EXPECT_TRUE(g.Empty());
  EXPECT_EQ(g.Bytes(), 0u);
  ASSERT_NO_FATAL_FAILURE(ExpectRuns(g, {{4000, 96}, {3000, 1000}, {2000, 1000}, {100, 50}}, {{2000, 2096}, {100, 50}}));
  // Its memory given back at the rescue's end, it takes memory again when more comes.
  g.Release();
  EXPECT_TRUE(g.Empty());
  ASSERT_NO_FATAL_FAILURE(ExpectRuns(g, {{500, 100}, {400, 100}, {900, 10}}, {{400, 200}, {900, 10}}));
}

// A read may land where the gathering would copy its bytes to: forward and for a new run, page-aligned
// where asked; never where the last run would grow backward.
TEST(WriteGathering, PlacesReadsWhereTheirBytesGoSoThatNothingIsCopied) {
  WriteGathering g(1 << 20);
  const auto land = [&g](std::uint64_t pos, std::size_t n, std::size_t align) {
    std::uint8_t* at = g.Place(pos, n, align);
    if (!at) return false;
    const std::string bytes = StoreBytes(pos, n);
    std::memcpy(at, bytes.data(), n);  // the read
    if (!g.Add(pos, at, n)) return false;
    // The bytes stay where they were read: the run holds them at that very place.
    const WriteGathering::Run run = g.Runs().back();
    return run.bytes + (pos - run.pos) == at;
  };
  ASSERT_TRUE(land(0, 4096, 4096)) << "a new run, at the block's start";
  ASSERT_TRUE(land(4096, 8192, 4096)) << "the run continued forward";
  ASSERT_TRUE(land(65536, 512, 4096)) << "a new run after a gap";
  EXPECT_EQ(g.Place(66048, 512, 4096), nullptr) << "the block's next byte is not page-aligned";
  ASSERT_TRUE(land(66048, 512, 512));
  EXPECT_EQ(g.Place(65536 - 512, 512, 0), nullptr) << "the last run would grow backward: copied instead";
  const std::string before = StoreBytes(65024, 512);
  ASSERT_TRUE(g.Add(65024, reinterpret_cast<const std::uint8_t*>(before.data()), 512));
  EXPECT_EQ(g.Place(0, 1 << 20, 0), nullptr) << "as large as the gathering: written at once, not placed";
  ASSERT_NO_FATAL_FAILURE(ExpectRuns(g, {}, {{0, 12288}, {65024, 1536}}));
}

}  // namespace
