// The phases of a rescue on a fake medium: the sectors found bad, the image, how few reads a bad zone
// costs, good data first, and a run stopped after any step and taken up again from its mapfile.
#include "rescue/phased_rescue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "rescue/mapfile_text.h"

namespace {

constexpr std::uint32_t kSector = 512;

struct BadArea {
  std::uint64_t first, count;
  std::optional<int> readableAfter;  // fails the first K reads that touch it, then reads; nullopt: never
};

// A medium whose sector s holds bytes naming s; reads that touch a bad area fail, as a card's do.
struct Medium {
  Medium(std::uint64_t count, std::vector<BadArea> areas)
      : sectors(count), bad(std::move(areas)), touches(bad.size(), 0) {}
  std::uint64_t sectors;
  std::vector<BadArea> bad;
  std::vector<int> touches;  // reads that touched each bad area
  std::vector<std::uint64_t> readSizes;
  std::vector<bool> failed;

  static std::uint8_t Byte(std::uint64_t at) { return static_cast<std::uint8_t>((at / kSector) * 7 + at % 251); }

  ReadOutcome Read(std::uint64_t pos, std::uint64_t size, std::uint8_t* into) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(into) % 4096, 0u) << "a read past the cache needs aligned memory";
    EXPECT_EQ(pos % kSector, 0u);
    EXPECT_EQ(size % kSector, 0u);
    EXPECT_GT(size, 0u);
    EXPECT_LE(pos + size, sectors * kSector);
    readSizes.push_back(size);
    const std::uint64_t first = pos / kSector, end = (pos + size) / kSector;
    bool fails = false;
    for (size_t i = 0; i < bad.size(); ++i) {
      if (first >= bad[i].first + bad[i].count || bad[i].first >= end) continue;
      const int before = touches[i]++;
      fails = fails || !bad[i].readableAfter || before < *bad[i].readableAfter;
    }
    failed.push_back(fails);
    if (fails) return ReadOutcome::Bad;
    for (std::uint64_t i = 0; i < size; ++i) into[i] = Byte(pos + i);
    return ReadOutcome::Ok;
  }
};

std::string Expected(std::uint64_t sectors, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& zeros) {
  std::string want(sectors * kSector, '\0');
  for (std::uint64_t i = 0; i < want.size(); ++i) want[i] = static_cast<char>(Medium::Byte(i));
  for (auto [first, count] : zeros) std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(first * kSector), count * kSector, '\0');
  return want;
}

struct Rescue {
  Medium medium;
  std::string image;
  PhasePlan plan;
  RescueMap map;
  int steps = 0;
  std::optional<int> stopAfter;  // steps

  explicit Rescue(Medium m, std::uint32_t retries = 1) : medium(std::move(m)), image(medium.sectors * kSector, '\0'), map(medium.sectors * kSector) {
    plan.sectorSize = kSector;
    plan.largeRead = 256 * kSector;
    plan.clusterRead = 16 * kSector;
    plan.retries = retries;
  }

  PhaseEnd Go() {
    PhaseIo io;
    io.read = [&](std::uint64_t pos, std::uint64_t size, std::uint8_t* into) { return medium.Read(pos, size, into); };
    io.write = [&](std::uint64_t pos, const std::uint8_t* bytes, std::uint64_t size) {
      std::memcpy(image.data() + pos, bytes, size);
      return true;
    };
    io.step = [&](const RescueMap&) { return !stopAfter || ++steps < *stopAfter; };
    return RunPhases(map, plan, io);
  }

  std::vector<std::pair<std::uint64_t, std::uint64_t>> BadSectors() const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const MapBlock& b : map.Ranges(MapStatus::Bad)) out.emplace_back(b.pos / kSector, b.size / kSector);
    return out;
  }
};

struct Shape {
  const char* name;
  std::uint64_t sectors;
  std::vector<BadArea> bad;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> expectBad;  // first, count
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"healthy", 4096, {}, {}},
      {"scattered single sectors", 8192, {{100, 1, {}}, {1000, 1, {}}, {1001 + 16, 1, {}}, {5000, 1, {}}, {8000, 1, {}}},
       {{100, 1}, {1000, 1}, {1017, 1}, {5000, 1}, {8000, 1}}},
      {"one large zone", 16384, {{3000, 4000, {}}}, {{3000, 4000}}},
      {"a flaky area reads on its second try", 4096, {{700, 20, 1}, {2000, 3, {}}}, {{2000, 3}}},
      {"bad at the very start and the very end", 4096, {{0, 5, {}}, {4090, 6, {}}}, {{0, 5}, {4090, 6}}},
      {"a range of one bad sector", 1, {{0, 1, {}}}, {{0, 1}}},
      {"a range shorter than a cluster", 7, {{3, 1, {}}}, {{3, 1}}},
  };
  return shapes;
}

TEST(PhasedRescue, FindsExactlyTheBadSectorsAndCopiesEveryOtherOne) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    Rescue run(Medium{shape.sectors, shape.bad});
    EXPECT_EQ(run.Go(), PhaseEnd::Finished);
    EXPECT_EQ(run.BadSectors(), shape.expectBad);
    std::uint64_t badBytes = 0;
    for (auto [first, count] : shape.expectBad) badBytes += count * kSector;
    EXPECT_EQ(run.map.Bytes(MapStatus::Finished), shape.sectors * kSector - badBytes);
    EXPECT_TRUE(run.image == Expected(shape.sectors, shape.expectBad)) << "the image differs";
    EXPECT_EQ(run.map.currentStatus, MapStatus::Finished);
  }
}

// A zone of 4000 bad sectors: the copy skips over it in a few reads; every bad sector is then read once
// in scraping (or trimming) and once in the retry pass, and no more.
TEST(PhasedRescue, ALargeZoneCostsTheCopyAFewReads) {
  Rescue run(Medium{16384, {{3000, 4000, {}}}});
  ASSERT_EQ(run.Go(), PhaseEnd::Finished);
  int failedLarger = 0, failedSectors = 0;
  for (size_t i = 0; i < run.medium.failed.size(); ++i) {
    if (!run.medium.failed[i]) continue;
    (run.medium.readSizes[i] > kSector ? failedLarger : failedSectors)++;
  }
  EXPECT_LE(failedLarger, 12) << "failed reads of more than a sector";
  EXPECT_EQ(failedSectors, 2 * 4000) << "each bad sector once in trimming or scraping, once in the retry";
}

// With the default plan, reads of a cluster as ddrescue's, each bad spot costs the copy one failing read
// and no more: a larger read that failed would be read again in clusters, and fail once more. So every
// shape fails as many reads as `ddrescue -d -r1` does on it: one cluster per bad spot in copying, then
// its sectors in trimming, scraping and the one retry.
TEST(PhasedRescue, TheDefaultPlanFailsAsFewReadsAsDdrescue) {
  struct Row {
    const char* name;
    std::uint64_t sectors;
    std::vector<BadArea> bad;
    int failedClusters, failedSectors;
  };
  std::vector<BadArea> scattered;
  for (std::uint64_t s = 1000; s < 130000; s += 3277) scattered.push_back({s, 1, {}});
  const int spots = static_cast<int>(scattered.size());
  const std::vector<Row> rows = {
      // Copy: its cluster; trimming: the sector, from the leading edge; retry: once more.
      {"scattered single sectors", 131072, scattered, spots, 2 * spots},
      // Each edge: the first or last cluster; trimming meets its inner sector, scraping the other 14,
      // the retry all 16.
      {"bad at the very start and the very end", 131072, {{0, 16, {}}, {131072 - 16, 16, {}}}, 2, 2 * (2 + 14 + 16)},
      // The flaky area fails its cluster once and then reads; the bad sector as a scattered one.
      {"a flaky area and one bad sector", 131072, {{43690, 64, 1}, {65536, 1, {}}}, 2, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Medium medium{row.sectors, row.bad};
    RescueMap map(row.sectors * kSector);
    PhasePlan plan;  // the defaults, as the rescue layer's
    PhaseIo io;
    io.read = [&](std::uint64_t pos, std::uint64_t size, std::uint8_t* into) { return medium.Read(pos, size, into); };
    io.write = [](std::uint64_t, const std::uint8_t*, std::uint64_t) { return true; };
    ASSERT_EQ(RunPhases(map, plan, io), PhaseEnd::Finished);
    int clusters = 0, sectors = 0;
    for (size_t i = 0; i < medium.failed.size(); ++i) {
      if (!medium.failed[i]) continue;
      EXPECT_LE(medium.readSizes[i], plan.clusterRead) << "a failing read larger than a cluster";
      (medium.readSizes[i] > kSector ? clusters : sectors)++;
    }
    EXPECT_EQ(clusters, row.failedClusters);
    EXPECT_EQ(sectors, row.failedSectors);
  }
}

// A bad zone near the start: everything readable outside a cluster of its edges is copied before the
// first read of a single sector.
TEST(PhasedRescue, GoodDataComesFirst) {
  Rescue run(Medium{16384, {{200, 2048, {}}, {9000, 3, {}}}});
  std::optional<std::uint64_t> finishedAtFirstSectorRead;
  PhaseIo io;
  io.read = [&](std::uint64_t pos, std::uint64_t size, std::uint8_t* into) {
    if (size == kSector && !finishedAtFirstSectorRead) finishedAtFirstSectorRead = run.map.Bytes(MapStatus::Finished);
    return run.medium.Read(pos, size, into);
  };
  io.write = [](std::uint64_t, const std::uint8_t*, std::uint64_t) { return true; };
  ASSERT_EQ(RunPhases(run.map, run.plan, io), PhaseEnd::Finished);
  ASSERT_TRUE(finishedAtFirstSectorRead);
  const std::uint64_t good = (16384 - 2048 - 3) * kSector;
  EXPECT_GE(*finishedAtFirstSectorRead, good - 4 * run.plan.clusterRead);
}

// Stopped after any step, with only its mapfile's text kept, a run taken up again ends with the image
// and the map of an uninterrupted run, and goes on in the phase it stopped in.
TEST(PhasedRescue, StoppedAfterAnyStepAndResumedEndsAsAnUninterruptedRun) {
  const Shape shape = {"mixed", 4096, {{10, 40, {}}, {600, 1, {}}, {601 + 30, 2, 1}, {4000, 96, {}}}, {}};
  Rescue whole(Medium{shape.sectors, shape.bad});
  ASSERT_EQ(whole.Go(), PhaseEnd::Finished);
  const int steps = static_cast<int>(whole.medium.readSizes.size());
  ASSERT_GT(steps, 20);
  for (int stop = 1; stop < steps; ++stop) {
    SCOPED_TRACE("stopped after step " + std::to_string(stop));
    Rescue first(Medium{shape.sectors, shape.bad});
    first.stopAfter = stop;
    ASSERT_EQ(first.Go(), PhaseEnd::Stopped);
    const MapStatus phase = first.map.currentStatus;
    std::string error;
    const auto text = FormatMapfile(first.map, MapSource{"DSK1:", 0, shape.sectors, kSector}, {"test"});
    const auto parsed = ParseMapfile(text, error);
    ASSERT_TRUE(parsed) << error;
    Rescue second(Medium{shape.sectors, shape.bad});
    second.medium.touches = first.medium.touches;  // the same card, worn by the first run
    second.image = first.image;
    second.map = parsed->map;
    ASSERT_EQ(second.Go(), PhaseEnd::Finished);
    EXPECT_EQ(second.map.Blocks(), whole.map.Blocks());
    ASSERT_TRUE(second.image == whole.image) << "the image differs";
    if (phase != MapStatus::NonTried && !second.medium.readSizes.empty()) {
      EXPECT_EQ(second.medium.readSizes.front(), kSector) << "resumed in phase " << static_cast<char>(phase);
    }
  }
}

// Retry passes beyond the five of a copy: the status line keeps the pass, and the mapfile reads back.
TEST(PhasedRescue, AStopInALateRetryPassResumesInThatPass) {
  Rescue whole(Medium{64, {{10, 1, {}}}}, 8);
  ASSERT_EQ(whole.Go(), PhaseEnd::Finished);
  Rescue first(Medium{64, {{10, 1, {}}}}, 8);
  first.stopAfter = static_cast<int>(whole.medium.readSizes.size()) + 1;  // after the last retry read
  ASSERT_EQ(first.Go(), PhaseEnd::Stopped);
  EXPECT_EQ(first.map.currentStatus, MapStatus::Bad);
  EXPECT_EQ(first.map.currentPass, 8);
  std::string error;
  const auto parsed = ParseMapfile(FormatMapfile(first.map, MapSource{"DSK1:", 0, 64, kSector}, {}), error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->map.currentPass, 8);
}

TEST(PhasedRescue, RetriesAndARunOverACompletedMap) {
  for (std::uint32_t retries : {0u, 1u, 3u}) {
    SCOPED_TRACE("retries " + std::to_string(retries));
    // Readable on the fifth touch: the copy's large read and its cluster, the trim, then each retry.
    Rescue run(Medium{1024, {{500, 1, 4}}}, retries);
    ASSERT_EQ(run.Go(), PhaseEnd::Finished);
    const bool recovered = retries >= 2;
    EXPECT_EQ(run.BadSectors().empty(), recovered);
    EXPECT_EQ(run.medium.touches[0], static_cast<int>(recovered ? 5 : 3 + retries));
  }
  // A second run over a completed map tries the bad sectors again, once at least, and nothing else.
  Rescue run(Medium{1024, {{500, 1, 3}}}, 0);
  ASSERT_EQ(run.Go(), PhaseEnd::Finished);
  ASSERT_EQ(run.BadSectors().size(), 1u);
  run.medium.readSizes.clear();
  ASSERT_EQ(run.Go(), PhaseEnd::Finished);
  EXPECT_EQ(run.medium.readSizes, std::vector<std::uint64_t>{kSector});
  EXPECT_TRUE(run.BadSectors().empty());
}

TEST(PhasedRescue, AFatalReadOrAFailedWriteEndsTheRunWithTheMapAsFarAsItGot) {
  for (bool writeFails : {false, true}) {
    SCOPED_TRACE(writeFails ? "a write fails" : "a read is fatal");
    RescueMap map(4096 * kSector);
    PhasePlan plan;
    plan.sectorSize = kSector;
    plan.largeRead = 256 * kSector;
    int reads = 0;
    PhaseIo io;
    io.read = [&](std::uint64_t, std::uint64_t, std::uint8_t*) {
      return ++reads == 3 && !writeFails ? ReadOutcome::Fatal : ReadOutcome::Ok;
    };
    io.write = [&](std::uint64_t, const std::uint8_t*, std::uint64_t) { return !writeFails || reads < 3; };
    EXPECT_EQ(RunPhases(map, plan, io), PhaseEnd::Failed);
    EXPECT_EQ(map.Bytes(MapStatus::Finished), 2 * 256 * kSector);
    EXPECT_EQ(map.currentStatus, MapStatus::NonTried);
  }
}

}  // namespace
