// Choosing a store, Full NAND and choosing a partition, as the user sees them.
#include <gtest/gtest.h>

#include "session.h"

namespace {
const CString kNandSummary(u"Store:  DSK1:  Folder: ResidentFlash\n0x200(512.) bytes/sector\n0x40000 (262144.) sectors\n"
                           u"5MB total, 3MB free\n2 partitions.");
const CString kNandDetails(u"Selected store:\tDSK1:\nSector Size:\t\t0x200(512.)\nNo. of sectors:\t0x40000(262144.)\n"
                           u"Partitions:\t\t2");
}  // namespace

// Selecting store 0 fills the panel and enables Save without leaving whole-store mode. Radios()
// gives one character per radio in the order Full, Partition, Hidden, as the clicks further down
// show, so "100" means only Full is checked.
TEST(Selection, FirstStoreSelectionShowsItsSummaryInWholeStoreMode) {
  TempDir dir;
  Session s(NandAndCard(dir));
  s.Run([&](HeadlessUser& user) {
    ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 0));
    EXPECT_EQ(s.Panel(), kNandSummary);
    EXPECT_TRUE(s.Enabled(IDC_BUTTON_SAVE));
    EXPECT_EQ(s.Radios(), "100");
    EXPECT_FALSE(s.Visible(IDC_COMBO_PART));
    EXPECT_FALSE(s.Visible(IDC_LABEL_PART));
    // One repaint for one store selection; the later tests compare their counts against this.
    EXPECT_EQ(s.ui.Repaints(), 1);
    EXPECT_EQ(Session::Dialog().m_selStore, 0);
  });
  // Calls are read after Run returns, so every step of the session is counted.
  EXPECT_TRUE(s.sim.Calls("OpenStore").empty());  // a selection reads nothing from the store
}

// Only the panel's tail is checked. 999999 free bytes shows 0MB and 1000000 shows 1MB, so a
// megabyte here is 10^6 bytes and the division rounds down. The largest 64-bit count,
// 18446744073709551615, becomes 18446744073709MB. The counts 0 and 1 take the singular
// "partition.", and 2 and 7 take "partitions.".
TEST(Selection, SummaryWordsAndMegabytes) {
  struct Case {
    std::optional<DWORD> partitions;
    std::uint64_t total, freeBytes;
    const char16_t* tail;
  } cases[] = {
      {0, 5000000, 999999, u"5MB total, 0MB free\n0 partition."},
      {1, 5000000, 1000000, u"5MB total, 1MB free\n1 partition."},
      {2, 0xFFFFFFFFFFFFFFFFull, 1000000, u"18446744073709MB total, 1MB free\n2 partitions."},  // whole, never negative
      {7, 5000000, 0, u"5MB total, 0MB free\n7 partitions."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    SimDevice d = NandAndCard(dir);
    // The counts in the summary come from the store's partitionCount and the folder's byte fields,
    // so they are set on the device before Session takes it.
    d.stores[0].partitionCount = c.partitions;
    d.folders[u"ResidentFlash"].totalBytes = c.total;
    d.folders[u"ResidentFlash"].freeBytes = c.freeBytes;
    Session s(std::move(d));
    s.Run([&](HeadlessUser& user) {
      ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 0));
      // Comparing only the ending leaves out the store and sector lines, which do not change
      // between cases.
      const std::u16string panel = s.Panel().str(), tail = c.tail;
      EXPECT_EQ(panel.substr(panel.size() - tail.size()), tail);
    });
  }
}

// Choosing the store that is already selected keeps partition mode, the two-entry list and
// partition 1. The only change is that the summary replaces the partition details.
TEST(Selection, ReselectingTheSameStoreOnlyRewritesThePanel) {
  TempDir dir;
  Session s(NandAndCard(dir));
  s.Run([&](HeadlessUser& user) {
    ASSERT_NO_FATAL_FAILURE(ChoosePartition(user, 0, 1));
    ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 0));
    EXPECT_EQ(s.Panel(), kNandSummary);
    EXPECT_EQ(s.Radios(), "010");
    EXPECT_TRUE(s.Visible(IDC_COMBO_PART));
    EXPECT_EQ(s.Control(IDC_COMBO_PART).entries.size(), 2u);
    EXPECT_EQ(s.Control(IDC_COMBO_PART).selection, 1);
    EXPECT_EQ(Session::Dialog().m_selPart, 1);
    EXPECT_TRUE(s.Enabled(IDC_BUTTON_SAVE));
    EXPECT_EQ(s.ui.Repaints(), 1);  // only the first selection repainted
  });
}

// Both the partition mode and the hidden mode are left when another store is chosen. Each pass
// uses a fresh directory and session.
TEST(Selection, ChangingStoreInAnyModeReturnsToWholeStoreMode) {
  for (int mode : {IDC_RADIO_PART, IDC_RADIO_HIDDEN}) {
    TempDir dir;
    Session s(NandAndCard(dir));
    s.Run([&](HeadlessUser& user) {
      ASSERT_NO_FATAL_FAILURE(ChoosePartition(user, 0, 0));
      if (mode == IDC_RADIO_HIDDEN) {
        ASSERT_TRUE(user.Click(IDC_RADIO_HIDDEN));
      }
      // Captured before the store change so that the check below can compare against it.
      const DWORD hiddenStart = Session::Dialog().m_hiddenStart;
      ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 1));
      CDumpDlg& dlg = Session::Dialog();
      EXPECT_EQ(dlg.m_selStore, 1);
      EXPECT_EQ(dlg.m_selPart, -1);
      EXPECT_TRUE(s.Control(IDC_COMBO_PART).entries.empty());
      EXPECT_FALSE(s.Visible(IDC_COMBO_PART));
      EXPECT_FALSE(s.Visible(IDC_LABEL_PART));
      EXPECT_EQ(s.Radios(), "100");
      EXPECT_TRUE(s.Enabled(IDC_BUTTON_SAVE));
      // Two repaints, against one in the reselection test: choosing a different store repaints,
      // choosing the same store does not.
      EXPECT_EQ(s.ui.Repaints(), 2);
      EXPECT_EQ(dlg.m_hiddenStart, hiddenStart);  // the hidden range outlives the store change
      // Every slot up to kMaxPartitions is wiped. The OR of the four numbers is zero only when
      // each of them is zero.
      for (int p = 0; p < kMaxPartitions; ++p) {
        EXPECT_TRUE(dlg.m_partName[p].IsEmpty() && dlg.m_partFileSys[p].IsEmpty());
        EXPECT_EQ(dlg.m_partStart[p] | dlg.m_partSectors[p] | dlg.m_mbrSectors[p] | dlg.m_partType[p], 0u);
      }
      // The second store reports no partitions, so its summary uses the singular form, as in the
      // zero case above.
      EXPECT_EQ(s.Panel(), CString(u"Store:  DSK2:  Folder: Storage Card\n0x200(512.) bytes/sector\n"
                                   u"0x100000 (1048576.) sectors\n2000MB total, 1500MB free\n0 partition."));
    });
  }
}

// With no store selected the radios still switch, but the panel keeps the text captured before the
// first click, and Save stays disabled.
TEST(Selection, FullNandWithoutStoreOnlyTidiesTheModes) {
  TempDir dir;
  Session s(NandAndCard(dir));
  s.Run([&](HeadlessUser& user) {
    const CString before = s.Panel();
    ASSERT_TRUE(user.Click(IDC_RADIO_HIDDEN));  // no store: a silent stop
    EXPECT_EQ(s.Radios(), "001");
    EXPECT_EQ(s.Panel(), before);
    ASSERT_TRUE(user.Click(IDC_RADIO_FULL));
    EXPECT_EQ(s.Radios(), "100");
    EXPECT_EQ(s.Panel(), before);
    EXPECT_FALSE(s.Enabled(IDC_BUTTON_SAVE));
    EXPECT_FALSE(s.Visible(IDC_COMBO_PART));
  });
}

// Each click on Full rewrites the details, even when Full is already checked. Leaving partition
// mode hides the list but keeps its two entries and m_selPart. No click here adds a repaint.
TEST(Selection, FullNandShowsTheStoreDetailsOnEveryClickAndKeepsThePartitionChoice) {
  TempDir dir;
  Session s(NandAndCard(dir));
  s.Run([&](HeadlessUser& user) {
    ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 0));
    ASSERT_TRUE(user.Click(IDC_RADIO_FULL));  // already checked: runs in full
    EXPECT_EQ(s.Panel(), kNandDetails);
    ASSERT_TRUE(user.Click(IDC_RADIO_PART));
    ASSERT_TRUE(user.Select(IDC_COMBO_PART, 1));
    ASSERT_TRUE(user.Click(IDC_RADIO_FULL));
    EXPECT_EQ(s.Panel(), kNandDetails);
    EXPECT_EQ(s.Radios(), "100");
    EXPECT_FALSE(s.Visible(IDC_COMBO_PART));
    EXPECT_EQ(s.Control(IDC_COMBO_PART).entries.size(), 2u);
    EXPECT_EQ(Session::Dialog().m_selPart, 1);
    EXPECT_EQ(s.ui.Repaints(), 1);
  });
}

TEST(Selection, ChoosingAPartitionRereadsTheBootRecordAndShowsItsDetails) {
  TempDir dir;
  Session s(NandAndCard(dir));
  s.Run([&](HeadlessUser& user) {
    ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 0));
    ASSERT_TRUE(user.Click(IDC_RADIO_PART));
    // Counted after entering partition mode, so the single extra read can only come from choosing
    // the partition.
    const size_t readsBefore = s.sim.Calls("IOCTL_DISK_READ").size();
    ASSERT_TRUE(user.Select(IDC_COMBO_PART, 1));
    EXPECT_EQ(s.sim.Calls("IOCTL_DISK_READ").size(), readsBefore + 1);
    EXPECT_EQ(s.Panel(), CString(u"Partition name:\tPart01\nStarting sector:\t0xC8\nNo. of Sectors:\t0x800\n"
                                 u"Partition type:\t\t0xB\nFile System:\t\tFATFS"));
    EXPECT_TRUE(s.Enabled(IDC_BUTTON_SAVE));
    EXPECT_EQ(Session::Dialog().m_selPart, 1);
  });
}

TEST(Selection, PartitionDetailsStandEvenWhenTheBootRecordCannotBeRead) {
  TempDir dir;
  SimDevice d = NandAndCard(dir);
  // Only the second disk read fails, with ERROR_CRC; the first read succeeds.
  d.faults = {{FaultOp::IoctlDiskRead, 2, ERROR_CRC}};  // the second read of sector 0: the one on choosing
  Session s(std::move(d));
  s.Run([&](HeadlessUser& user) {
    ASSERT_NO_FATAL_FAILURE(ChoosePartition(user, 0, 0));
    EXPECT_EQ(s.Panel(), CString(u"Partition name:\tPart00\nStarting sector:\t0x3F\nNo. of Sectors:\t0x64\n"
                                 u"Partition type:\t\t0xB\nFile System:\t\tFATFS"));
    EXPECT_TRUE(s.Enabled(IDC_BUTTON_SAVE));
  });
  // Boxes are read after Run. The single box names the call, ERROR_CRC's numeric code and the
  // system text for that code.
  ASSERT_EQ(s.Boxes().size(), 1u);
  EXPECT_EQ(s.Boxes()[0].text, CString(u"IOCTL_DISK_READ failed with error 23: Data error (cyclic redundancy check)."));
}
