// The copy engine: blocks and reads, memory check, opening the source, failures and what stays on disk.
#include <gtest/gtest.h>

#include <algorithm>

#include "session.h"

namespace {

// DSK1: with one partition of `sectors` sectors from sector 64; the card receives the images.
SimDevice OnePartition(const TempDir& dir, std::uint64_t sectors, std::uint64_t storeSectors = 0x40000) {
  // By default the store holds 0x40000 sectors: 0x40000 × 512 bytes = 128 MiB.
  SimDevice d = NandAndCard(dir);
  d.stores[0].sectors = storeSectors;
  d.stores[0].partitions = {{u"Part00", u"FATFS", 0x0B, sectors}};
  // The boot-record entry starts the partition at sector 64, with the same sector count as the
  // partition row.
  d.stores[0].bootRecord = {{0x0B, 64, static_cast<DWORD>(sectors)}};
  return d;
}

// Images are written under dir/card, so this reads one back by its file name.
std::string CardFile(const TempDir& dir, const std::string& name) { return ReadFileBytes(dir / ("card/" + name)); }

}  // namespace

TEST(DumpSectors, BlocksFollowTheRangeAndTheImageIsExact) {
  // Worked cases. 0x1800 sectors in 0x800-sector reads is 3 reads of 0x100000 bytes (1 MiB). 3
  // sectors go one at a time. 0x4000 sectors fit one read of 0x800000 bytes. The reported buffer
  // size always equals readCount × 512.
  struct Case {
    std::uint64_t sectors;
    DWORD readCount;     // sectors per read
    size_t reads;
    const char16_t* bufferLine;
  } cases[] = {
      {0x1800, 0x800, 3, u"\nRead/Write buffer size: 0x100000(1.2MB)"},
      {1, 1, 1, u"\nRead/Write buffer size: 0x200(0.2MB)"},
      {3, 1, 3, u"\nRead/Write buffer size: 0x200(0.2MB)"},
      {0x4000, 0x4000, 1, u"\nRead/Write buffer size: 0x800000(8.2MB)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    SimDevice d = OnePartition(dir, c.sectors);
    Session s(d);
    s.Run([&](HeadlessUser& user) {
      ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, IDC_RADIO_PART, 0));
      const std::u16string panel = s.Panel().str(), line = c.bufferLine;
      // The buffer-size line is the last text in the panel after a successful copy.
      EXPECT_EQ(panel.substr(panel.size() - line.size()), line);
      EXPECT_FALSE(s.Visible(IDC_PROGRESS));  // hidden again after success
      EXPECT_EQ(s.Control(IDC_PROGRESS).rangeMax, static_cast<int>(c.sectors));
      // For example, 0x1800 sectors in 0x800-sector reads leaves the bar at 0x1000, not at the
      // 0x1800 maximum.
      EXPECT_EQ(s.Control(IDC_PROGRESS).pos, static_cast<int>(c.sectors - c.readCount));  // one block short
    });
    std::vector<SimCall> reads = s.sim.Calls("IOCTL_DISK_READ");
    reads.erase(reads.begin(), reads.begin() + 2);  // sector 0, read on listing and on choosing
    ASSERT_EQ(reads.size(), c.reads) << c.sectors;
    // Read k starts at 64 + k × readCount. For 0x1800 sectors that gives 64, 2112 and 4160, each
    // of 0x800 × 512 = 1048576 bytes.
    for (size_t k = 0; k < reads.size(); ++k) {
      EXPECT_EQ(reads[k].args, "start=" + std::to_string(64 + k * c.readCount) + " count=" +
                                   std::to_string(c.readCount) + " len=" + std::to_string(c.readCount * 512));
    }
    // The name ends with the range's byte size: 0x1800 × 512 = 3145728.
    const std::string name = "DSK1_Part00_0_" + std::to_string(c.sectors * 512) + ".img";
    EXPECT_EQ(CardFile(dir, name), StoreBytes(d, 0, 64, static_cast<DWORD>(c.sectors))) << name;
    ASSERT_EQ(s.Boxes().size(), 1u);
    EXPECT_EQ(s.Boxes()[0].text, CString(u"Done"));
    // After a successful copy, every handle and allocated block has been released.
    EXPECT_EQ(s.sim.OpenHandles(), 0u);
    EXPECT_EQ(s.sim.OpenBlocks(), 0u);
  }
}

// Whole-store copy with no earlier sector-0 reads: 0x40000 sectors in reads of 16384 sectors gives
// 16 reads. The last starts at 15 × 16384 = 245760 and spans 16384 × 512 = 8388608 bytes.
TEST(DumpSectors, WholeStoreOf128MiBIsSixteenReadsOf8MiB) {
  TempDir dir;
  SimDevice d = NandAndCard(dir);
  Session s(d);
  s.Run([&](HeadlessUser& user) { ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, IDC_RADIO_FULL)); });
  const auto reads = s.sim.Calls("IOCTL_DISK_READ");
  ASSERT_EQ(reads.size(), 16u);
  EXPECT_EQ(reads[15].args, "start=245760 count=16384 len=8388608");
  EXPECT_EQ(CardFile(dir, "DSK1_0_134217728.img"), StoreBytes(d, 0, 0, 0x40000));
}

// A partition row of 0 sectors (a gap in the boot record's table) is no range: Save copies nothing,
// creates no file, says why in the panel and ends without "Done".
TEST(DumpSectors, EmptyRangeCopiesNothingAndSaysSo) {
  TempDir dir;
  Session s(OnePartition(dir, 0));
  s.Run([&](HeadlessUser& user) { ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, IDC_RADIO_PART, 0)); });
  EXPECT_EQ(s.Panel(), CString(u"ERROR: Partition Part00 has 0 sectors: nothing to copy"));
  EXPECT_TRUE(s.Boxes().empty());
  EXPECT_TRUE(s.sim.Calls("CreateFile").empty());
  // The refusal comes before any buffer is allocated or any file is opened.
  EXPECT_TRUE(s.sim.Calls("alloc").empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "card/DSK1_Part00_0_0.img"));
}

TEST(DumpSectors, MemoryCheckNeedsHalfTheFreeMemoryToHoldABlock) {
  struct Case {
    DWORD availVirtual;
    bool copies;
  } cases[] = {{2 * 0x100000, true}, {2 * 0x100000 - 2, false}, {0, false}};
  for (const Case& c : cases) {
    TempDir dir;
    SimDevice d = OnePartition(dir, 0x1800);  // 1 MiB blocks
    d.availVirtual = c.availVirtual;
    Session s(std::move(d));
    s.Run([&](HeadlessUser& user) { ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, IDC_RADIO_PART, 0)); });
    if (c.copies) {
      EXPECT_EQ(s.Boxes().back().text, CString(u"Done"));
      continue;
    }
    // A refusal shows two boxes: the low-memory warning, then the general "Done with errors" box.
    ASSERT_EQ(s.Boxes().size(), 2u);
    EXPECT_EQ(s.Boxes()[0].text, CString(u"Please allocate more memory"));
    EXPECT_EQ(s.Boxes()[0].caption, CString(u"LOW MEMORY"));
    EXPECT_EQ(s.Boxes()[1].text, CString(u"Done with errors.\nResulting file may be compromised!"));
    EXPECT_TRUE(s.sim.Calls("alloc").empty());
    EXPECT_TRUE(s.sim.Calls("CreateFile").empty());
    // The panel stops at "Please wait..." because nothing was allocated or created after the
    // check.
    EXPECT_EQ(s.Panel(), CString(u"Saving partition Part00 to folder Storage Card\nFile name: "
                                 u"DSK1_Part00_0_3145728.img\n\nPlease wait..."));
  }
}

TEST(DumpSectors, SourceIsOpenedByNameWhenItHasAColonAndThroughTheStoreOtherwise) {
  struct Case {
    const char16_t* device;
    FaultOp openOp;
    const char* openArgs;
  } cases[] = {{u"DSK1:", FaultOp::CreateFile, "DSK1: read"}, {u"DSK1", FaultOp::OpenStore, "DSK1"}};
  for (const Case& c : cases) {
    for (bool fail : {false, true}) {
      SCOPED_TRACE(CString(c.device).ToUtf8() + (fail ? " failing" : ""));
      TempDir dir;
      SimDevice d = OnePartition(dir, 8);
      d.stores[0].device = c.device;
      // Fail the open that the copy makes: the first CreateFile, or the OpenStore after the two
      // boot-record reads and the listing.
      if (fail) d.faults = {{c.openOp, c.openOp == FaultOp::CreateFile ? 1u : 4u, ERROR_NOT_READY}};
      Session s(std::move(d));
      s.Run([&](HeadlessUser& user) { ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, IDC_RADIO_PART, 0)); });
      // Whichever open is expected must appear among the recorded calls with exactly these
      // arguments.
      const auto opens = s.sim.Calls(FaultOpName(c.openOp));
      EXPECT_TRUE(std::any_of(opens.begin(), opens.end(), [&](const SimCall& call) { return call.args == c.openArgs; }));
      if (fail) {
        EXPECT_EQ(s.Panel(), CString(u"ERROR: Cannot open source store ") + c.device);
        ASSERT_EQ(s.Boxes().size(), 1u);
        EXPECT_EQ(s.Boxes()[0].text, CString(u"Done with errors.\nResulting file may be compromised!"));
        // 8 sectors × 512 = 4096 bytes; when the source cannot be opened, no image file exists
        // afterwards.
        EXPECT_FALSE(std::filesystem::exists(dir / "card/DSK1_Part00_0_4096.img"));
      } else {
        EXPECT_EQ(s.Boxes().back().text, CString(u"Done"));
      }
      EXPECT_EQ(s.sim.OpenHandles(), 0u);
      EXPECT_EQ(s.sim.OpenBlocks(), 0u);
    }
  }
}

TEST(DumpSectors, FailuresAreReportedAndWhatWasWrittenStays) {
  // Traces with 1 MiB blocks. Read 5 follows the two sector-0 reads and two blocks. A second write
  // that fails keeps one block. A short third write keeps two blocks and half of the third, and is
  // reported as error 112. A failed flush comes after all three blocks. The second CreateFile is
  // the image, because the first opened "DSK1:", so nothing is left on disk.
  struct Case {
    SimFault fault;
    const char16_t* box;
    std::uint64_t bytesLeft;  // size of the image left on disk
  } cases[] = {
      {{FaultOp::IoctlDiskRead, 5, ERROR_CRC}, u"IOCTL_DISK_READ failed with error 23: Data error (cyclic redundancy check).",
       2u << 20},  // block 3 of a 1 MiB-block copy: two blocks stay
      {{FaultOp::WriteFile, 2, ERROR_WRITE_FAULT}, u"WriteFile failed with error 29: The system cannot write to the specified device.",
       1u << 20},
      {{FaultOp::WriteFile, 3, 0, false, true}, u"WriteFile failed with error 112: There is not enough space on the disk.",
       (2u << 20) + (512u << 10)},
      {{FaultOp::FlushFileBuffers, 1, ERROR_IO_DEVICE},
       u"FlushFileBuffers failed with error 1117: The request could not be performed because of an I/O device error.",
       3u << 20},
      {{FaultOp::CreateFile, 2, ERROR_ACCESS_DENIED}, u"Create output file\n failed with error 5: Access is denied.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FaultOpName(c.fault.op)) + " call " + std::to_string(c.fault.call));
    TempDir dir;
    SimDevice d = OnePartition(dir, 0x1800);
    d.faults = {c.fault};
    Session s(std::move(d));
    s.Run([&](HeadlessUser& user) {
      ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, IDC_RADIO_PART, 0));
      // On failure the progress bar stays shown, unlike after success.
      EXPECT_TRUE(s.Visible(IDC_PROGRESS));  // left as it stood
    });
    ASSERT_EQ(s.Boxes().size(), 2u);
    EXPECT_EQ(s.Boxes()[0].text, CString(c.box));
    EXPECT_EQ(s.Boxes()[0].caption, CString(u"Error"));
    EXPECT_EQ(s.Boxes()[1].text, CString(u"Done with errors.\nResulting file may be compromised!"));
    const std::string image = dir / "card/DSK1_Part00_0_3145728.img";
    if (c.bytesLeft == 0) {
      EXPECT_FALSE(std::filesystem::exists(image));
    } else {
      EXPECT_EQ(std::filesystem::file_size(image), c.bytesLeft);
    }
    EXPECT_EQ(s.sim.OpenHandles(), 0u);
    EXPECT_EQ(s.sim.OpenBlocks(), 0u);
    // Released in order: the image, then the source, then the buffer.
    std::vector<std::string> tail;
    for (const SimCall& call : s.sim.Calls())
      if (call.op == "CloseHandle" || call.op == "release") tail.push_back(call.op);
    // When the image was created, the last three releases are image, source and buffer. Otherwise
    // only the source handle and the buffer are released.
    const size_t n = c.bytesLeft ? 3 : 2;
    const std::vector<std::string> want = c.bytesLeft ? std::vector<std::string>{"CloseHandle", "CloseHandle", "release"}
                                                      : std::vector<std::string>{"CloseHandle", "release"};
    EXPECT_EQ(std::vector<std::string>(tail.end() - static_cast<long>(n), tail.end()), want);
  }
}

TEST(DumpSectors, DestinationFillingUpIsReportedAndKeepsWhatFit) {
  TempDir dir;
  SimDevice d = OnePartition(dir, 0x1800);
  // The card has room for 2 MiB + 100 bytes, so the third 1 MiB write is cut at exactly that size
  // and the file keeps those bytes.
  d.folders[u"Storage Card"].freeBytes = (2u << 20) + 100;
  d.folders[u"ResidentFlash"].freeBytes = 1000;
  Session s(std::move(d));
  s.Run([&](HeadlessUser& user) { ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, IDC_RADIO_PART, 0)); });
  ASSERT_EQ(s.Boxes().size(), 2u);
  EXPECT_EQ(s.Boxes()[0].text, CString(u"WriteFile failed with error 112: There is not enough space on the disk."));
  EXPECT_EQ(std::filesystem::file_size(dir / "card/DSK1_Part00_0_3145728.img"), (2u << 20) + 100);
}

TEST(DumpSectors, AnExistingImageIsReplaced) {
  TempDir dir;
  SimDevice d = OnePartition(dir, 8);
  { std::ofstream(dir / "card/DSK1_Part00_0_4096.img") << std::string(100000, 'x'); }
  Session s(d);
  s.Run([&](HeadlessUser& user) { ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, IDC_RADIO_PART, 0)); });
  EXPECT_EQ(CardFile(dir, "DSK1_Part00_0_4096.img"), StoreBytes(d, 0, 64, 8));
}

TEST(DumpSectors, BufferThatCannotBeAllocatedIsLowMemory) {
  TempDir dir;
  SimDevice d = OnePartition(dir, 8);
  // The first allocation fails, which is reported as low memory before any file is created,
  // leaving no open handle.
  d.faults = {{FaultOp::Alloc, 1, ERROR_NOT_ENOUGH_MEMORY}};
  Session s(std::move(d));
  s.Run([&](HeadlessUser& user) { ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, IDC_RADIO_PART, 0)); });
  ASSERT_EQ(s.Boxes().size(), 2u);
  EXPECT_EQ(s.Boxes()[0].caption, CString(u"LOW MEMORY"));
  EXPECT_TRUE(s.sim.Calls("CreateFile").empty());
  EXPECT_EQ(s.sim.OpenHandles(), 0u);
}

TEST(DumpSectors, RangesPastTheLastAddressableSectorAreRefused) {
  TempDir dir;
  SimDevice d = NandAndCard(dir);
  // 0xFFFFFF00 + 0x200 − 1 = 0x1000000FF, past the largest 32-bit sector number. The copy is
  // refused before any file is created.
  d.stores[0].bootRecord = {{0x0B, 0xFFFFFF00u, 0x200}};
  d.stores[0].partitions = {{u"Part00", u"FATFS", 0x0B, 0x200}};
  Session s(std::move(d));
  s.Run([&](HeadlessUser& user) { ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, IDC_RADIO_PART, 0)); });
  EXPECT_EQ(s.Panel(), CString(u"ERROR: Sectors 0xFFFFFF00 to 0x1000000FF cannot be addressed"));
  EXPECT_EQ(s.Boxes().back().text, CString(u"Done with errors.\nResulting file may be compromised!"));
  EXPECT_TRUE(s.sim.Calls("CreateFile").empty());
}
