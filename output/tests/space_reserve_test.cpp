// The space reserve: a dump never fills its destination past min(1% of the file system, 1 GiB), and reads
// the free space again only as the margin above that reserve shrinks.
#include <gtest/gtest.h>

#include <cmath>

#include "output/output_services.h"
#include "output/space_reserve.h"
#include "output/space_reserve_services.h"
#include "tests/session.h"

namespace {

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;

}  // namespace

TEST(SpaceReserve, IsOnePercentOfTheFileSystemAtMostOneGiB) {
  struct Case {
    std::uint64_t total, reserve;
  } cases[] = {
      {0, 0},
      {99, 0},
      {1000000000, 10000000},
      {100 * kGiB - 100, kGiB - 1},
      {100 * kGiB, kGiB},
      {4000 * kGiB, kGiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    EXPECT_EQ(ReserveBytes(c.total), c.reserve);
  }
}

// A file system whose free space the writes use up: writes of 8 MiB go on until the next would reach into
// the reserve, and the free space is read a few times (about once per halving of the margin), not per write.
TEST(SpaceReserve, WritesStopAtTheReserveAfterFewReadings) {
  struct Case {
    std::uint64_t margin;  // free bytes above the reserve at the start
    std::uint64_t writes;  // writes of 8 MiB that fit
  } cases[] = {
      {0, 0}, {8 * kMiB - 1, 0}, {8 * kMiB, 1}, {kGiB + 5, 128}, {1024 * kGiB, 131072},
  };
  const std::uint64_t total = 1000 * kGiB;  // a reserve of 1 GiB
  for (const Case& c : cases) {
    SCOPED_TRACE(c.margin);
    std::uint64_t freeBytes = ReserveBytes(total) + c.margin;
    SpaceBudget budget;
    std::uint64_t writes = 0, readings = 0;
    for (;;) {
      if (budget.NeedsReading(8 * kMiB)) {
        budget.Read(freeBytes, total);
        ++readings;
        if (!budget.Fits(8 * kMiB)) break;
      }
      budget.Use(8 * kMiB);
      freeBytes -= 8 * kMiB;
      ++writes;
    }
    EXPECT_EQ(writes, c.writes);
    EXPECT_GE(freeBytes, ReserveBytes(total));
    EXPECT_LE(readings, 3 + static_cast<std::uint64_t>(std::log2(static_cast<double>(c.writes + 1))));
  }
}

// Another writer on the same file system is noticed at the next reading, before the reserve is reached.
TEST(SpaceReserve, SpaceTakenByOthersIsNoticedAtTheNextReading) {
  SpaceBudget budget;
  const std::uint64_t total = 1000 * kGiB;
  budget.Read(ReserveBytes(total) + 100 * kMiB, total);
  budget.Use(40 * kMiB);  // our writes, within half the margin: no reading yet
  EXPECT_FALSE(budget.NeedsReading(8 * kMiB));
  ASSERT_TRUE(budget.NeedsReading(16 * kMiB));
  budget.Read(ReserveBytes(total) + 4 * kMiB, total);  // someone else took 56 MiB
  EXPECT_FALSE(budget.Fits(8 * kMiB));
}

// Where the free space cannot be read, writes pass (the file system still ends them when it is full), and
// it is tried again after a while.
TEST(SpaceReserve, UnreadableFreeSpaceLetsWritesPass) {
  TempDir dir;
  SimDevice d = NandAndCard(dir);
  d.faults = {{FaultOp::GetDiskFreeSpaceEx, 1, ERROR_ACCESS_DENIED, true}};
  SimServices sim(d);
  SpaceReserveServices reserve(sim);
  const HANDLE f = reserve.CreateFile(u"\\Storage Card\\x.img", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  const std::string block(kMiB, 'x');
  for (int i = 0; i < 80; ++i) {
    DWORD written = 0;
    ASSERT_TRUE(reserve.WriteFile(f, block.data(), static_cast<DWORD>(block.size()), &written)) << i;
    EXPECT_EQ(written, block.size());
  }
  EXPECT_TRUE(reserve.CloseHandle(f));
  EXPECT_EQ(sim.Calls("GetDiskFreeSpaceEx").size(), 2u);  // at the first write and after 64 MiB
}

// The dialog's dump through the output layer and the reserve, on a card of 1,000,000,000 bytes (a reserve
// of 10,000,000): a partition of 32 MiB, copied in blocks of 8 MiB.
TEST(SpaceReserve, ADumpThatWouldReachTheReserveFailsAsOnAFullMediumAndKeepsItsPart) {
  struct Case {
    std::uint64_t freeBytes;
    std::uint64_t kept;  // bytes in IMAGE.part after a failed dump; 0: the dump is done
  } cases[] = {
      {30000000, 16 * kMiB},  // 20,000,000 above the reserve: two blocks
      {50000000, 0},          // the image and its files stay above the reserve
  };
  const std::string name = "DSK1_Part00_0_33554432.img";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freeBytes);
    TempDir dir;
    SimDevice d = NandAndCard(dir);
    d.stores[0].partitions = {{u"Part00", u"FATFS", 0x0B, 0x10000}};
    d.stores[0].bootRecord = {{0x0B, 0x100, 0x10000}};
    d.folders[u"Storage Card"].freeBytes = c.freeBytes;
    d.folders[u"Storage Card"].totalBytes = 1000000000;
    Session s(d);
    SpaceReserveServices reserve(s.sim);
    OutputOptions options;
    options.version = "test";
    OutputServices output(reserve, options);
    s.layer = &output;
    s.Run([&](HeadlessUser& user) { ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, IDC_RADIO_PART, 0)); });
    const std::string source = StoreBytes(d, 0, 0x100, 0x10000);
    if (c.kept == 0) {
      ASSERT_EQ(s.Boxes().size(), 1u);
      EXPECT_EQ(s.Boxes()[0].text, CString(u"Done"));
      EXPECT_TRUE(ReadFileBytes(dir / ("card/" + name)) == source);
      EXPECT_FALSE(std::filesystem::exists(dir / ("card/" + name + ".part")));
    } else {
      ASSERT_EQ(s.Boxes().size(), 2u);
      EXPECT_EQ(s.Boxes()[0].text, CString(u"WriteFile failed with error 112: There is not enough space on the "
                                           u"disk: Vorsk leaves its last 10 MB free"));
      EXPECT_EQ(s.Boxes()[1].text, CString(u"Done with errors.\nResulting file may be compromised!"));
      EXPECT_FALSE(std::filesystem::exists(dir / ("card/" + name)));
      EXPECT_TRUE(ReadFileBytes(dir / ("card/" + name + ".part")) == source.substr(0, c.kept));
      EXPECT_TRUE(std::filesystem::exists(dir / ("card/" + name + ".json.part")));
    }
    // Whatever happened, the card keeps its reserve.
    std::uint64_t freeBytes = 0, totalBytes = 0;
    ASSERT_TRUE(s.sim.GetDiskFreeSpaceEx(u"Storage Card", &freeBytes, &totalBytes, nullptr));
    EXPECT_GE(freeBytes, ReserveBytes(totalBytes));
    EXPECT_EQ(s.sim.OpenHandles(), 0u);
  }
}
