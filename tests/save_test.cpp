// Save: the range from the mode, the image name, the space check, the texts, the outcome and the end.
#include <gtest/gtest.h>

#include <algorithm>

#include "session.h"

namespace {

// True when the path, taken relative to the temp dir, exists.
bool Exists(const TempDir& dir, const std::string& relative) { return std::filesystem::exists(dir / relative); }

const CString kDoneWithErrors(u"Done with errors.\nResulting file may be compromised!");

}  // namespace

// Sectors are 512 bytes, and names carry byte figures. The full store is 4096 sectors, 2,097,152
// bytes. The partition is 0x800 = 2048 sectors, 1,048,576 bytes. The hidden range starts at sector
// 162, byte 82,944, and runs 38 sectors, 19,456 bytes. The device's colon is dropped from each
// name.
TEST(Save, EachModeNamesItsImageAndSaysWhereItGoes) {
  struct Case {
    int mode;
    int part;
    const char16_t* panel;
    std::string file;
    DWORD start, count;
  } cases[] = {
      {IDC_RADIO_FULL, -1,
       u"Saving full disk DSK1: to folder Storage Card\nFile name: DSK1_0_2097152.img\n\nPlease wait...", "DSK1_0_2097152.img",
       0, 4096},
      {IDC_RADIO_PART, 1,
       u"Saving partition Part01 to folder Storage Card\nFile name: DSK1_Part01_0_1048576.img\n\nPlease wait...",
       "DSK1_Part01_0_1048576.img", 200, 0x800},
      {IDC_RADIO_HIDDEN, -1,
       u"Saving hidden in NAND Flash to folder Storage Card\nFile name: DSK1_Hidden_82944_19456.img\n\nPlease wait...",
       "DSK1_Hidden_82944_19456.img", 162, 38},
  };
  for (const Case& c : cases) {
    TempDir dir;
    SimDevice d = NandAndCard(dir);
    d.stores[0].sectors = 4096;
    Session s(d);
    s.Run([&](HeadlessUser& user) {
      ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, c.mode, c.part));
      // Save hides the choosing controls for good and leaves the panel, Save and the bar.
      for (int id : {IDC_RADIO_FULL, IDC_RADIO_PART, IDC_RADIO_HIDDEN, IDC_GROUP_OPTIONS, IDC_LABEL_STORE,
                     IDC_LABEL_PART, IDC_COMBO_STORE, IDC_COMBO_PART})
        EXPECT_FALSE(s.Visible(id)) << id;
      EXPECT_TRUE(s.Visible(IDC_BUTTON_SAVE));
      EXPECT_TRUE(s.Enabled(IDC_BUTTON_SAVE));
      // DSK1: has one colon, and the dialog records that count.
      EXPECT_EQ(Session::Dialog().m_colonCount, 1);
    });
    const std::u16string panel = s.Panel().str(), want = c.panel;
    // Only the start of the panel is compared, so text it gains after 'Please wait...' doesn't
    // matter.
    EXPECT_EQ(panel.substr(0, want.size()), want);
    // The file must hold exactly the store's sectors from start, for count sectors.
    EXPECT_EQ(ReadFileBytes(dir / ("card/" + c.file)), StoreBytes(d, 0, c.start, c.count)) << c.file;
    ASSERT_EQ(s.Boxes().size(), 1u);
    EXPECT_EQ(s.Boxes()[0].text, CString(u"Done"));
    EXPECT_EQ(s.Boxes()[0].caption, CString(u"vorsk"));
    EXPECT_EQ(s.Boxes()[0].flags, 0u);
    EXPECT_FALSE(s.ui.IsOpen());  // Save ends the run
  }
}

// Eight sectors make 4096 bytes; every colon is removed from the name, so 'D:SK:' gives DSK.
TEST(Save, ColonsDecideHowTheSourceOpensAndLeaveTheName) {
  struct Case {
    const char16_t* device;
    int colons;
    const char* file;
  } cases[] = {{u"DSK1:", 1, "DSK1_0_4096.img"}, {u"DSK1", 0, "DSK1_0_4096.img"}, {u"D:SK:", 2, "DSK_0_4096.img"}};
  for (const Case& c : cases) {
    TempDir dir;
    SimDevice d = NandAndCard(dir);
    d.stores[0].device = c.device;
    d.stores[0].sectors = 8;
    Session s(std::move(d));
    int colons = -1;
    s.Run([&](HeadlessUser& user) {
      ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, IDC_RADIO_FULL));
      colons = Session::Dialog().m_colonCount;
    });
    EXPECT_EQ(colons, c.colons);
    EXPECT_TRUE(Exists(dir, std::string("card/") + c.file)) << c.file;
    // OpenStore is called once when the device name has no colon, and not at all when it has one
    // or more.
    EXPECT_EQ(s.sim.Calls("OpenStore").size(), c.colons ? 0u : 1u);
    // The full-store text shows the device name as the store reports it, colons and all.
    EXPECT_NE(s.Panel().str().find(CString(u"Saving full disk ").str() + c.device), std::u16string::npos);
  }
}

// Both sides are cut to whole millions of bytes. 199,219 sectors are 102,000,128 bytes, 102 MB
// against 100 MB, so the dump is refused.
TEST(Save, SpaceCheckComparesWholeMegabytes) {
  struct Case {
    std::uint64_t sectors;
    std::uint64_t freeBytes;
    bool starts;
  } cases[] = {
      {197265, 100000000, true},       // 100,999,680 bytes: 100 MB against 100 MB
      {195313, 100000000, true},       // exactly 100 MB + 256 bytes
      {197266 + 1953, 100000000, false},
      {0x400000, 1999999999, false},   // 2 GiB (2147 MB) against 1999 MB
  };
  for (const Case& c : cases) {
    TempDir dir;
    SimDevice d = NandAndCard(dir);
    d.stores[0].sectors = c.sectors;
    d.folders[u"Storage Card"].freeBytes = c.freeBytes;
    Session s(std::move(d));
    s.Run([&](HeadlessUser& user) { ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, IDC_RADIO_FULL)); });
    // Whether CreateFile was called tells whether the dump got past the check.
    EXPECT_EQ(!s.sim.Calls("CreateFile").empty(), c.starts) << c.sectors;
    if (!c.starts) {
      ASSERT_EQ(s.Boxes().size(), 1u);
      EXPECT_EQ(s.Boxes()[0].caption, CString(u"ERROR: Not enough space!"));
      EXPECT_EQ(s.Boxes()[0].flags, 0u);
      EXPECT_FALSE(s.ui.IsOpen());
    }
  }
}

// The Storage Card's 3,000,000 bytes count as 3 MB against the 134 MB store. The refusal leaves
// the panel as it was and the card folder empty.
TEST(Save, NotEnoughSpaceCreatesNothingAndCloses) {
  TempDir dir;
  SimDevice d = NandAndCard(dir);
  d.folders[u"Storage Card"].freeBytes = 3000000;
  d.folders[u"ResidentFlash"].freeBytes = 0;
  Session s(std::move(d));
  CString panelBefore;
  s.Run([&](HeadlessUser& user) {
    ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 0));
    panelBefore = s.Panel();
    ASSERT_TRUE(user.Click(IDC_BUTTON_SAVE));
  });
  ASSERT_EQ(s.Boxes().size(), 1u);
  EXPECT_EQ(s.Boxes()[0].text, CString(u"You requested to dump 134 MB. \nMaximum available space 3 MB. \n"
                                       u"Use a higher capacity SD and restart Vorsk"));
  EXPECT_EQ(s.Panel(), panelBefore);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "card"));
  EXPECT_FALSE(s.ui.IsOpen());
}

// Unlike full dumps, these ranges run even with under one whole megabyte free.
TEST(Save, PartitionAndHiddenDumpsHaveNoSpaceCheck) {
  for (int mode : {IDC_RADIO_PART, IDC_RADIO_HIDDEN}) {
    TempDir dir;
    SimDevice d = NandAndCard(dir);
    d.folders[u"Storage Card"].freeBytes = 999999;  // 0 MB, yet room for these small ranges
    d.folders[u"ResidentFlash"].freeBytes = 0;
    Session s(std::move(d));
    s.Run([&](HeadlessUser& user) { ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, mode, 0)); });
    EXPECT_EQ(s.Boxes().back().text, CString(u"Done")) << mode;
  }
}

// Images written byte for byte (as the front end says for --sparse never without compression): a partition
// or a hidden range is checked as a whole store is, in whole MB, before anything is written.
TEST(Save, PlainImagesOfPartitionsAndHiddenRangesMustFit) {
  struct Case {
    int mode;
    std::uint64_t freeBytes;
    const char16_t* refusal;  // nullptr: the dump runs
  } cases[] = {
      // Part00: 0x1000 sectors, 2,097,152 bytes; the hidden range: sectors 0 to 0x1FFF, 4,194,304 bytes.
      {IDC_RADIO_PART, 1999999, u"You requested to dump 2 MB. \nMaximum available space 1 MB. \n"},
      {IDC_RADIO_PART, 2100000, nullptr},  // 2 MB against 2 MB
      {IDC_RADIO_HIDDEN, 3999999, u"You requested to dump 4 MB. \nMaximum available space 3 MB. \n"},
      {IDC_RADIO_HIDDEN, 4200000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.freeBytes << " bytes free");
    TempDir dir;
    SimDevice d = NandAndCard(dir);
    // The boot record puts Part00 at sector 0x2000 for 0x1000 sectors, so the hidden range is the
    // 0x2000 sectors before it.
    d.stores[0].partitions = {{u"Part00", u"FATFS", 0x0B, 0x1000}};
    d.stores[0].bootRecord = {{0x0B, 0x2000, 0x1000}};
    d.folders[u"Storage Card"].freeBytes = c.freeBytes;
    d.folders[u"ResidentFlash"].freeBytes = 0;
    Session s(d);
    // With plain images on, the space check also covers partitions and hidden ranges, unlike the
    // previous test.
    s.plainImages = true;
    CString panelBefore;
    s.Run([&](HeadlessUser& user) {
      ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 0));
      ASSERT_TRUE(user.Click(c.mode));
      if (c.mode == IDC_RADIO_PART) {
        ASSERT_TRUE(user.Select(IDC_COMBO_PART, 0));
      }
      panelBefore = s.Panel();
      ASSERT_TRUE(user.Click(IDC_BUTTON_SAVE));
    });
    ASSERT_EQ(s.Boxes().size(), 1u);
    EXPECT_FALSE(s.ui.IsOpen());
    // 1,999,999 free bytes cut to 1 MB against the partition's 2 MB; 3,999,999 cut to 3 MB against
    // the hidden range's 4 MB.
    if (c.refusal) {
      EXPECT_EQ(s.Boxes()[0].text, CString(c.refusal) + u"Use a higher capacity SD and restart Vorsk");
      EXPECT_EQ(s.Boxes()[0].caption, CString(u"ERROR: Not enough space!"));
      EXPECT_EQ(s.Boxes()[0].flags, 0u);
      EXPECT_EQ(s.Panel(), panelBefore);
      EXPECT_TRUE(s.sim.Calls("CreateFile").empty());
      EXPECT_TRUE(std::filesystem::is_empty(dir / "card"));
    } else {
      EXPECT_EQ(s.Boxes()[0].text, CString(u"Done"));
      const bool part = c.mode == IDC_RADIO_PART;
      // The partition file's name shows 0 as its offset, while its bytes come from sector 0x2000
      // onward.
      EXPECT_EQ(ReadFileBytes(dir / (part ? "card/DSK1_Part00_0_2097152.img" : "card/DSK1_Hidden_0_4194304.img")),
                part ? StoreBytes(d, 0, 0x2000, 0x1000) : StoreBytes(d, 0, 0, 0x2000));
    }
  }
}

// With no free bytes in either folder there is no destination. For every mode the message comes
// under the not-enough-space caption.
TEST(Save, WithoutADestinationNothingIsWritten) {
  for (int mode : {IDC_RADIO_FULL, IDC_RADIO_PART, IDC_RADIO_HIDDEN}) {
    TempDir dir;
    SimDevice d = NandAndCard(dir);
    d.folders[u"Storage Card"].freeBytes = 0;
    d.folders[u"ResidentFlash"].freeBytes = 0;
    Session s(std::move(d));
    s.Run([&](HeadlessUser& user) { ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, mode, 0)); });
    ASSERT_EQ(s.Boxes().size(), 1u);
    EXPECT_EQ(s.Boxes()[0].text, CString(u"ERROR: No destination folder"));
    EXPECT_EQ(s.Boxes()[0].caption, CString(u"ERROR: Not enough space!"));
    EXPECT_EQ(s.Boxes()[0].flags, 0u);
    EXPECT_TRUE(s.sim.Calls("CreateFile").empty());
    EXPECT_FALSE(s.ui.IsOpen());
  }
}

// Store 1's boot record gives a hidden range of sectors 0 to 40, 20,480 bytes. The second hidden
// click replaces the 162 + 38 range found on DSK1:, so the file is named after DSK2.
TEST(Save, HiddenModeCopiesTheLastRangeFoundEvenFromAnotherStore) {
  TempDir dir;
  SimDevice d = NandAndCard(dir);
  d.stores[1].partitionCount = 1;
  d.stores[1].bootRecord = {{0x0C, 40, 100}};
  Session s(d);
  s.Run([&](HeadlessUser& user) {
    ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 0));
    ASSERT_TRUE(user.Click(IDC_RADIO_HIDDEN));  // finds 162 + 38 on DSK1:
    ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 1));
    ASSERT_TRUE(user.Click(IDC_RADIO_FULL));
    ASSERT_TRUE(user.Click(IDC_RADIO_HIDDEN));  // finds 0 + 40 on DSK2:
    ASSERT_TRUE(user.Click(IDC_BUTTON_SAVE));
  });
  EXPECT_EQ(ReadFileBytes(dir / "card/DSK2_Hidden_0_20480.img"), StoreBytes(d, 1, 0, 40));
}

// Each partition here is 100 sectors, 51,200 bytes. Path separators and control characters in
// either name become underscores, and a name that is just '..' doesn't stay '..'.
TEST(Save, UnsafeDeviceAndPartitionNamesStayInsideTheFolder) {
  struct Case {
    const char16_t* device;
    const char16_t* partition;
    const char* file;
  } cases[] = {
      {u"../x:", u"P", ".._x_P_0_51200.img"},
      {u"..:", u"..", "____0_51200.img"},
      {u"a\\b:", u"p/q", "a_b_p_q_0_51200.img"},
      {u"d\x01:", u"\x1B[31m", "d___[31m_0_51200.img"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    SimDevice d = NandAndCard(dir);
    d.stores[0].device = c.device;
    d.stores[0].partitions = {{c.partition, u"FATFS", 0x0B, 100}};
    Session s(std::move(d));
    s.Run([&](HeadlessUser& user) { ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, IDC_RADIO_PART, 0)); });
    EXPECT_EQ(s.Boxes().back().text, CString(u"Done"));
    std::vector<std::string> files;
    // Walking the whole temp dir, not just card/, catches a file that a name had placed outside
    // it.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
      if (e.is_regular_file()) files.push_back(e.path().lexically_relative(dir.Path()).generic_string());
    ASSERT_EQ(files.size(), 1u) << CString(c.device);
    EXPECT_EQ(files[0], std::string("card/") + c.file);
  }
}

// 0x100000040 sectors is 2^32 + 64, more than 0xFFFFFFFF. Free space is set to the largest value,
// so only the size can cause the refusal.
TEST(Save, StoreWithMoreSectorsThanOneDumpAddressesIsRefused) {
  TempDir dir;
  SimDevice d = NandAndCard(dir);
  d.stores[0].sectors = 0x100000040ull;
  d.folders[u"Storage Card"].freeBytes = 0xFFFFFFFFFFFFFFFFull;
  Session s(std::move(d));
  s.Run([&](HeadlessUser& user) { ASSERT_NO_FATAL_FAILURE(SaveFrom(user, 0, IDC_RADIO_FULL)); });
  ASSERT_EQ(s.Boxes().size(), 1u);
  EXPECT_EQ(s.Boxes()[0].caption, CString(u"ERROR: Store too large!"));
  EXPECT_TRUE(s.sim.Calls("CreateFile").empty());
}
