// Partition mode: the listing, its failures and bounds, and the details of a chosen partition.
#include <gtest/gtest.h>

#include "session.h"

// After the store is chosen, clicking partition mode lists Part00 and Part01 with nothing
// selected. The panel asks for a choice, Save stays disabled, and "010" means only the middle
// radio button is set.
TEST(PartitionListing, ListsThePartitionsInOrderAndWaitsForAChoice) {
  TempDir dir;
  Session s(NandAndCard(dir));
  s.Run([&](HeadlessUser& user) {
    ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 0));
    ASSERT_TRUE(user.Click(IDC_RADIO_PART));
    EXPECT_EQ(s.Control(IDC_COMBO_PART).entries, (std::vector<CString>{u"Part00", u"Part01"}));
    EXPECT_EQ(s.Control(IDC_COMBO_PART).selection, -1);
    EXPECT_TRUE(s.Visible(IDC_COMBO_PART));
    EXPECT_TRUE(s.Visible(IDC_LABEL_PART));
    EXPECT_EQ(s.Panel(), CString(u"Please select a partition..."));
    EXPECT_FALSE(s.Enabled(IDC_BUTTON_SAVE));
    EXPECT_EQ(s.Radios(), "010");
    // Clicking again while nothing is chosen lists afresh, without duplicates.
    ASSERT_TRUE(user.Click(IDC_RADIO_PART));
    // The second click rebuilds the list, so it still holds 2 entries rather than 4.
    EXPECT_EQ(s.Control(IDC_COMBO_PART).entries.size(), 2u);
    CDumpDlg& dlg = Session::Dialog();
    // Partition 1 has 0x800 = 2048 sectors and starts at sector 200, which the panel later shows
    // as 0xC8.
    EXPECT_EQ(dlg.m_partSectors[1], 0x800u);
    EXPECT_EQ(dlg.m_partStart[1], 200u);  // from the boot record, read after the listing
  });
  // The search is closed before the store; the boot record is read after both.
  std::vector<std::string> order;
  // Only these three operations are kept, in call order. The first four must be closing the
  // search, closing the store, reading the boot record, and closing the handle used for that read.
  // Zero open handles means every handle opened was closed.
  for (const SimCall& c : s.sim.Calls()) {
    if (c.op == "FindClosePartition" || c.op == "CloseHandle" || c.op == "IOCTL_DISK_READ") order.push_back(c.op);
  }
  const std::vector<std::string> want = {"FindClosePartition", "CloseHandle", "IOCTL_DISK_READ", "CloseHandle"};
  ASSERT_GE(order.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4), want);
  EXPECT_EQ(s.sim.OpenHandles(), 0u);
}

// Leaving for hidden mode and coming back adds no calls to the simulator, so the panel, the
// selection of partition 1 and the enabled Save button all come from what the dialog kept.
TEST(PartitionListing, ComingBackShowsTheChosenPartitionWithoutAskingTheStore) {
  TempDir dir;
  Session s(NandAndCard(dir));
  s.Run([&](HeadlessUser& user) {
    ASSERT_NO_FATAL_FAILURE(ChoosePartition(user, 0, 1));
    ASSERT_TRUE(user.Click(IDC_RADIO_HIDDEN));
    const size_t calls = s.sim.Calls().size();
    ASSERT_TRUE(user.Click(IDC_RADIO_PART));
    EXPECT_EQ(s.sim.Calls().size(), calls);
    EXPECT_EQ(s.Panel(), CString(u"Partition name:\tPart01\nSt. sector:\t\t0xC8\nSectors:\t\t0x800 \n"
                                 u"Partition type:\t\t0xB \nFile System:\t\tFATFS"));
    EXPECT_TRUE(s.Enabled(IDC_BUTTON_SAVE));
    EXPECT_TRUE(s.Visible(IDC_COMBO_PART));
    EXPECT_EQ(s.Control(IDC_COMBO_PART).selection, 1);
    EXPECT_EQ(s.Radios(), "010");
  });
}

// Each run either fails one operation with ERROR_NOT_READY or empties the store's partitions. In
// all three cases the panel names the failure, the list stays empty and Save stays disabled.
TEST(PartitionListing, FailuresAreWrittenIntoThePanel) {
  struct Case {
    std::optional<FaultOp> fault;  // operation that fails, or none for a store without partitions
    const char16_t* panel;  // the panel starts with this
  } cases[] = {
      {FaultOp::OpenStore, u"ERROR: Cannot open store DSK1:"},
      {FaultOp::FindFirstPartition, u"ERROR: Cannot enumerate partitions \n hPart=-1\n hOpenStore="},
      {std::nullopt, u"ERROR: Cannot enumerate partitions \n hPart=-1\n hOpenStore="},
  };
  for (const Case& c : cases) {
    TempDir dir;
    SCOPED_TRACE(c.fault ? FaultOpName(*c.fault) : "no partitions");
    SimDevice d = NandAndCard(dir);
    if (c.fault) {
      d.faults = {{*c.fault, 1, ERROR_NOT_READY}};
    } else {
      d.stores[0].partitions.clear();
    }
    Session s(std::move(d));
    s.Run([&](HeadlessUser& user) {
      ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 0));
      ASSERT_TRUE(user.Click(IDC_RADIO_PART));
      const std::u16string panel = s.Panel().str(), want = c.panel;
      EXPECT_EQ(panel.substr(0, want.size()), want);
      // A message ending in '=' goes on with the store handle, so the panel must be exactly 8
      // characters longer than the prefix.
      if (want.back() == u'=') {
        // The store handle in eight hexadecimal digits.
        EXPECT_EQ(panel.size(), want.size() + 8);
      }
      EXPECT_TRUE(s.Control(IDC_COMBO_PART).entries.empty());
      EXPECT_FALSE(s.Enabled(IDC_BUTTON_SAVE));
    });
    // A failure shows no message box, never reads the boot record and leaves no handle open.
    EXPECT_TRUE(s.Boxes().empty());
    EXPECT_TRUE(s.sim.Calls("IOCTL_DISK_READ").empty());
    EXPECT_EQ(s.sim.OpenHandles(), 0u);
  }
}

// The store holds 1, 4, 5 or 6 partitions of 10 sectors each, and the list shows at most the first
// four, for example 6 gives 4. The panel still asks for a choice, and every handle is closed.
TEST(PartitionListing, AtMostFourPartitionsAreListed) {
  for (int count : {1, 4, 5, 6}) {
    TempDir dir;
    SimDevice d = NandAndCard(dir);
    d.stores[0].partitions.clear();
    for (int i = 0; i < count; ++i)
      d.stores[0].partitions.push_back({CString::FromUtf8("P" + std::to_string(i)), u"FATFS", 0x0B, 10});
    Session s(std::move(d));
    s.Run([&](HeadlessUser& user) {
      ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 0));
      ASSERT_TRUE(user.Click(IDC_RADIO_PART));
      EXPECT_EQ(s.Control(IDC_COMBO_PART).entries.size(), static_cast<size_t>(std::min(count, 4)));
      EXPECT_EQ(s.Panel(), CString(u"Please select a partition..."));
    });
    EXPECT_EQ(s.sim.OpenHandles(), 0u);
  }
}

// With no store selected, partition mode still takes the radio button and shows an error in the
// panel, while OpenStore is never called.
TEST(PartitionListing, WithoutAStoreNothingIsOpened) {
  TempDir dir;
  Session s(NandAndCard(dir));
  s.Run([&](HeadlessUser& user) {
    ASSERT_TRUE(user.Click(IDC_RADIO_PART));
    EXPECT_EQ(s.Panel(), CString(u"ERROR: No store is selected!"));
    EXPECT_EQ(s.Radios(), "010");
    EXPECT_FALSE(s.Enabled(IDC_BUTTON_SAVE));
  });
  EXPECT_TRUE(s.sim.Calls("OpenStore").empty());
}
