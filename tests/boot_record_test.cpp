// The boot record: entry parsing, and ReadBootRecord's reads, failures and bounds as the user meets them.
#include <gtest/gtest.h>

#include <cstring>

#include "session.h"
#include "storage/boot_record.h"
#include "toolkit/wide_format.h"

// ParseBootEntry reads one entry by index from the sector's bytes and returns its type, first
// sector and sector count without judging them, so a blank sector gives zeros and an all-0xFF one
// gives the largest values.
TEST(BootRecord, EntriesAreTakenAsTheyStand) {
  BYTE sector[512];
  struct Case {
    int fill;
    int index;
    BootEntry want;
  } cases[] = {
      {0x00, 0, {0, 0, 0}},                            // all-zero entry
      {0xFF, 3, {0xFF, 0xFFFFFFFF, 0xFFFFFFFF}},       // erased flash: no signature check
  };
  // Each case fills the whole 512-byte sector, so whichever index is asked for reads only that
  // fill byte.
  for (const Case& c : cases) {
    std::memset(sector, c.fill, sizeof sector);
    const BootEntry e = ParseBootEntry(sector, c.index);
    EXPECT_EQ(e.type, c.want.type);
    EXPECT_EQ(e.start, c.want.start);
    EXPECT_EQ(e.sectors, c.want.sectors);
  }
  std::memset(sector, 0, sizeof sector);
  // Entry 1 sits at byte 446 + 16, so entries lie 16 bytes apart from 446. Within an entry the
  // type is byte 4, the start is bytes 8 to 11 and the count is bytes 12 to 15, all read
  // little-endian: 3F 00 01 02 gives 0x0201003F and 78 56 34 12 gives 0x12345678.
  const BYTE entry1[16] = {0x80, 1, 2, 3, 0x0C, 5, 6, 7, 0x3F, 0x00, 0x01, 0x02, 0x78, 0x56, 0x34, 0x12};
  std::memcpy(sector + 446 + 16, entry1, 16);
  const BootEntry e = ParseBootEntry(sector, 1);
  EXPECT_EQ(e.type, 0x0Cu);
  EXPECT_EQ(e.start, 0x0201003Fu);  // little-endian
  EXPECT_EQ(e.sectors, 0x12345678u);
}

namespace {

// Selects DSK1: and clicks Hidden, which reads the boot record.
void ReadViaHidden(Session& s) {
  // An ASSERT that fails inside this lambda returns from the lambda only, so the calling test goes
  // on to its own checks.
  s.Run([&](HeadlessUser& user) {
    ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 0));
    ASSERT_TRUE(user.Click(IDC_RADIO_HIDDEN));
  });
}

}  // namespace

// For each size there must be exactly one IOCTL_DISK_READ of sector 0, one sector long, into a
// buffer as long as the sector, with no box shown and every handle closed afterwards.
TEST(BootRecord, ReadsSectorZeroOfTheSelectedStoreWithItsSectorSize) {
  for (DWORD sectorSize : {512u, 1024u, 2048u, 4096u}) {
    TempDir dir;
    SimDevice d = NandAndCard(dir);
    // Only the sector size changes between passes; a fresh TempDir and device each time keep one
    // pass's calls and handles out of the next.
    d.stores[0].bytesPerSector = sectorSize;
    Session s(std::move(d));
    ReadViaHidden(s);
    const auto reads = s.sim.Calls("IOCTL_DISK_READ");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args, "start=0 count=1 len=" + std::to_string(sectorSize));
    EXPECT_TRUE(s.Boxes().empty());
    EXPECT_EQ(s.sim.OpenHandles(), 0u);
  }
}

TEST(BootRecord, FailuresShowTheBoxThenThePanelText) {
  struct Case {
    FaultOp op;
    DWORD error;
    const char16_t* box;
    const char16_t* panel;  // nullptr: the panel keeps the store summary
  } cases[] = {
      {FaultOp::OpenStore, ERROR_ACCESS_DENIED, u"OpenStore failed with error 5: Access is denied.", nullptr},
      {FaultOp::IoctlDiskGetInfo, ERROR_NOT_READY, u"IOCTL_DISK_GETINFO failed with error 21: The device is not ready.",
       u"ERROR: Cannot get DiskInfo from store"},
      {FaultOp::IoctlDiskRead, ERROR_CRC, u"IOCTL_DISK_READ failed with error 23: Data error (cyclic redundancy check).",
       u"ERROR: IOCTL_DISK_READ failed"},
      {FaultOp::IoctlDiskRead, 77777, u"IOCTL_DISK_READ failed with error 77777: ", u"ERROR: IOCTL_DISK_READ failed"},
  };
  for (const Case& c : cases) {
    // Names the fault and error code in any failure of this pass, since two cases inject the same
    // operation.
    SCOPED_TRACE(std::string(FaultOpName(c.op)) + " " + std::to_string(c.error));
    TempDir dir;
    SimDevice d = NandAndCard(dir);
    // The fault makes the chosen operation fail with c.error. The box text pairs the call's name
    // with the code and the system's message, which for an unassigned code such as 77777 is empty,
    // so the text ends in ": ".
    d.faults = {{c.op, 1, c.error}};
    Session s(std::move(d));
    CString summary;
    s.Run([&](HeadlessUser& user) {
      ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 0));
      // The panel is read after selecting but before Hidden, so the check can show that an
      // OpenStore failure leaves the store summary unchanged, while the later faults replace it
      // with an ERROR line.
      summary = s.Panel();
      ASSERT_TRUE(user.Click(IDC_RADIO_HIDDEN));
    });
    ASSERT_EQ(s.Boxes().size(), 1u);
    EXPECT_EQ(s.Boxes()[0].text, CString(c.box));
    EXPECT_EQ(s.Boxes()[0].caption, CString(u"Error"));
    EXPECT_EQ(s.Boxes()[0].flags, 0u);
    EXPECT_EQ(s.Panel(), c.panel ? CString(c.panel) : summary);
    // Even on failure, every handle that was opened must have been closed.
    EXPECT_EQ(s.sim.OpenHandles(), 0u);
  }
}

TEST(BootRecord, SectorSizesTheBufferCannotTakeAreRefused) {
  // Only 512, 1024, 2048 and 4096 are read in the test above; each of these sizes, below, between
  // and above them, must stop at the ERROR panel before any read is made.
  for (DWORD sectorSize : {0u, 1u, 256u, 511u, 520u, 3000u, 4097u, 8192u}) {
    TempDir dir;
    SimDevice d = NandAndCard(dir);
    d.stores[0].bytesPerSector = sectorSize;
    Session s(std::move(d));
    ReadViaHidden(s);
    EXPECT_EQ(s.Panel(), Format(u"ERROR: Unsupported sector size %d", sectorSize));
    EXPECT_TRUE(s.sim.Calls("IOCTL_DISK_READ").empty()) << sectorSize;
    EXPECT_EQ(s.sim.OpenHandles(), 0u);
  }
}

TEST(BootRecord, PartitionCountDecidesHowManyEntriesAreParsed) {
  struct Case {
    DWORD reported;
    int rowsFilled;
  } cases[] = {{0, 0}, {1, 1}, {4, 4}, {6, 4}, {0xFFFFFFFF, 4}};
  // The reported count picks how many rows are filled: 0 fills none, 1 fills only row 0, and 6 or
  // 0xFFFFFFFF still fill only the four entries the record holds; unfilled rows stay 0.
  for (const Case& c : cases) {
    TempDir dir;
    SimDevice d = NandAndCard(dir);
    d.stores[0].partitionCount = c.reported;
    // Entry i holds type i + 1, start 10 × (i + 1) and 5 sectors, so row 2, when filled, shows
    // type 3, start 30 and 5 sectors.
    d.stores[0].bootRecord = {{1, 10, 5}, {2, 20, 5}, {3, 30, 5}, {4, 40, 5}};
    Session s(std::move(d));
    s.Run([&](HeadlessUser& user) {
      ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 0));
      ASSERT_TRUE(user.Click(IDC_RADIO_HIDDEN));
      // The dialog's arrays are read inside Run, while the session's dialog is still open.
      CDumpDlg& dlg = Session::Dialog();
      for (int i = 0; i < kMaxPartitions; ++i) {
        const bool filled = i < c.rowsFilled;
        EXPECT_EQ(dlg.m_partType[i], filled ? DWORD(i + 1) : 0u) << c.reported << " row " << i;
        EXPECT_EQ(dlg.m_partStart[i], filled ? DWORD(10 * (i + 1)) : 0u);
        EXPECT_EQ(dlg.m_mbrSectors[i], filled ? 5u : 0u);
      }
    });
  }
}
