// RescueBlock against a reader with bad and flaky sectors: what is read, what is zero, how often each is tried.
#include "rescue/block_rescue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

constexpr std::uint32_t kSector = 16;  // small sectors keep the buffers readable

// A medium whose sector k holds the byte k+1 throughout; `bad` sectors never read, `flaky` ones read
// after failing the given number of reads that touch them.
struct FakeMedium {
  std::set<std::uint64_t> bad;
  std::map<std::uint64_t, int> flaky;
  std::map<std::uint64_t, int> touched;  // reads that touched each sector
  int reads = 0;

  bool Read(std::uint64_t first, std::uint32_t count, std::uint8_t* buffer) {
    ++reads;
    bool ok = true;
    for (std::uint64_t s = first; s < first + count; ++s) {
      const int before = touched[s]++;
      if (bad.count(s) || (flaky.count(s) && before < flaky[s])) ok = false;
    }
    if (!ok) {
      std::fill(buffer, buffer + std::uint64_t{count} * kSector, std::uint8_t{0xEE});  // a failed read leaves garbage
      return false;
    }
    for (std::uint64_t s = first; s < first + count; ++s)
      std::fill(buffer + (s - first) * kSector, buffer + (s - first + 1) * kSector, static_cast<std::uint8_t>(s + 1));
    return true;
  }
};

struct Case {
  const char* name;
  std::set<std::uint64_t> bad;
  std::map<std::uint64_t, int> flaky;
  RescuePlan plan;
  std::vector<SectorRun> unreadable;
};

TEST(RescueBlock, ReadsWhatCanBeReadAndZeroFillsExactlyTheRest) {
  const std::vector<Case> cases = {
      {"a block that failed once reads whole", {}, {}, {4, 1}, {}},
      {"one bad sector", {10}, {}, {4, 1}, {{10, 1}}},
      {"a bad run across chunks is one run", {13, 14, 15, 16, 17}, {}, {4, 1}, {{13, 5}}},
      {"the first and the last sector", {0, 31}, {}, {4, 1}, {{0, 1}, {31, 1}}},
      {"every sector", {}, {}, {4, 0}, {}},  // filled below
      {"flaky, readable on the second try of its chunk", {}, {{6, 1}}, {4, 0}, {}},
      {"flaky, needs a retry of the sector", {}, {{6, 2}}, {4, 1}, {}},
      {"flaky beyond the retries stays zero", {}, {{6, 3}}, {4, 1}, {{6, 1}}},
      {"chunks of one sector", {3, 4}, {}, {1, 0}, {{3, 2}}},
      {"a chunk larger than the block", {20}, {}, {1000, 0}, {{20, 1}}},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t first = 100;
    const std::uint32_t count = 32;
    if (std::string(c.name) == "every sector") {
      for (std::uint64_t s = 0; s < count; ++s) c.bad.insert(s);
      c.unreadable = {{first, count}};
    }
    FakeMedium medium;
    for (std::uint64_t s : c.bad) medium.bad.insert(first + s);
    for (auto [s, k] : c.flaky) medium.flaky[first + s] = k;
    for (SectorRun& r : c.unreadable) r.first += r.first < first ? first : 0;
    std::vector<std::uint8_t> buffer(count * kSector, 0xAA);
    const auto runs = RescueBlock([&](std::uint64_t f, std::uint32_t n, std::uint8_t* b) { return medium.Read(f, n, b); },
                                  first, count, kSector, c.plan, buffer.data());
    EXPECT_EQ(runs, c.unreadable);
    for (std::uint32_t i = 0; i < count; ++i) {
      const bool zero = medium.bad.count(first + i) ||
                        std::any_of(runs.begin(), runs.end(), [&](const SectorRun& r) { return first + i >= r.first && first + i < r.first + r.count; });
      const std::uint8_t want = zero ? 0 : static_cast<std::uint8_t>(first + i + 1);
      for (std::uint32_t b = 0; b < kSector; ++b) ASSERT_EQ(buffer[i * kSector + b], want) << "sector " << first + i << " byte " << b;
    }
  }
}

TEST(RescueBlock, TriesABadSectorOnceInItsChunkThenOncePlusTheRetries) {
  for (std::uint32_t retries : {0u, 1u, 3u}) {
    SCOPED_TRACE("retries " + std::to_string(retries));
    FakeMedium medium;
    medium.bad = {5};
    std::vector<std::uint8_t> buffer(8 * kSector);
    RescueBlock([&](std::uint64_t f, std::uint32_t n, std::uint8_t* b) { return medium.Read(f, n, b); }, 0, 8, kSector,
                {4, retries}, buffer.data());
    EXPECT_EQ(medium.touched[5], static_cast<int>(2 + retries));
    // The good chunk is read once, the bad one once whole and once per sector: healthy areas cost nothing more.
    EXPECT_EQ(medium.touched[1], 1);
    EXPECT_EQ(medium.touched[4], 2);
  }
}

}  // namespace
