// The dialog on a store with a GUID partition table, as a user drives it: every entry listed and dumped,
// the hidden sectors in front of them, a damaged copy, and what the dialog refuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sim/device_file.h"
#include "session.h"

namespace {

// The panel names this type "Linux filesystem", as the expected details of the second case below
// show.
constexpr const char* kLinux = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
// The panel names this type "EFI System", as the expected details of the first case below show.
constexpr const char* kEfi = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";

SimGptEntry Entry(const char* type, std::uint64_t first, std::uint64_t sectors, const char16_t* name) {
  SimGptEntry e;
  e.name = name;
  // EXPECT_TRUE fails the calling test when the text is not a GUID, so a mistyped constant shows
  // up instead of leaving the type GUID unset.
  EXPECT_TRUE(GuidFromText(type, e.typeGuid));
  e.first = first;
  e.sectors = sectors;
  return e;
}

// The NAND and card of NandAndCard, and a third store (DSK3:, no folder) with a GUID partition table:
// the storage manager lists one partition per entry, as it names them.
SimDevice WithGpt(const TempDir& dir, std::vector<SimGptEntry> entries, DWORD bytesPerSector = 512,
                  std::uint64_t sectors = 0x20000) {
  // The GPT store is appended after NandAndCard's stores, so it is stores[2] and the third entry
  // of the store list, which is why the tests select index 2.
  SimDevice d = NandAndCard(dir);
  SimStore s = MakeStore(u"DSK3:", u"GptCard", sectors);
  s.bytesPerSector = bytesPerSector;
  SimGpt gpt;
  gpt.entries = std::move(entries);
  // One storage-manager partition is added per table entry, in table order and with the entry's
  // sector count, so the partition list mirrors the table unless a test adds more.
  for (const SimGptEntry& e : gpt.entries) s.partitions.push_back({e.name, u"FATFS", 0, e.sectors});
  s.gpt = gpt;
  d.stores.push_back(s);
  return d;
}

// A card-like layout: boot loaders in front of the first partition at 32768, a gap of 1024 sectors
// between the two partitions.
std::vector<SimGptEntry> CardEntries() {
  // The first partition starts at 32768 (0x8000) and ends at 32768 + 8192 = 40960; the second
  // starts at 41984 (0xA400), leaving 41984 - 40960 = 1024 sectors between them.
  return {Entry(kEfi, 32768, 8192, u"boot"), Entry(kLinux, 41984, 20000, u"root")};
}

// The one image file Save wrote into the card's folder.
std::string SavedImage(const TempDir& dir) {
  std::string found;
  // The loop keeps the last entry it meets, so with exactly one image that file is returned; an
  // empty folder gives an empty string.
  for (const auto& f : std::filesystem::directory_iterator(dir / "card")) found = f.path().string();
  return found;
}

}  // namespace

// For each partition row, checks the panel details, that Save is enabled, and that the saved file
// equals that entry's sectors; 32768/8192 show as 0x8000/0x2000 and 41984/20000 as 0xA400/0x4E20.
TEST(GptDialog, ListsEveryEntryWithItsTypeAndDumpsItByteExact) {
  struct Case {
    int part;
    const char16_t* details;  // the panel after the choice
    DWORD first, sectors;
  } cases[] = {
      {0, u"Partition name:\tboot\nStarting sector:\t0x8000\nNo. of Sectors:\t0x2000\n"
          u"Partition type:\t\tEFI System\nFile System:\t\tFATFS",
       32768, 8192},
      {1, u"Partition name:\troot\nStarting sector:\t0xA400\nNo. of Sectors:\t0x4E20\n"
          u"Partition type:\t\tLinux filesystem\nFile System:\t\tFATFS",
       41984, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    TempDir dir;
    const SimDevice device = WithGpt(dir, CardEntries());
    // The session gets a copy, so `device` stays intact for the StoreBytes comparison after the
    // run.
    Session s{SimDevice(device)};
    s.Run([&](HeadlessUser& user) {
      ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 2));
      ASSERT_TRUE(user.Click(IDC_RADIO_PART));
      EXPECT_EQ(s.Control(IDC_COMBO_PART).entries, (std::vector<CString>{u"boot", u"root"}));
      EXPECT_EQ(s.Panel(), CString(u"Please select a partition..."));
      ASSERT_TRUE(user.Select(IDC_COMBO_PART, c.part));
      EXPECT_EQ(s.Panel(), CString(c.details));
      EXPECT_TRUE(s.Enabled(IDC_BUTTON_SAVE));
      // Back from Hidden, the details show again with the same type line.
      ASSERT_TRUE(user.Click(IDC_RADIO_HIDDEN));
      ASSERT_TRUE(user.Click(IDC_RADIO_PART));
      // After the round trip through Hidden, the type line is expected with a space before its
      // line break, so the search matches that form rather than the first one.
      EXPECT_NE(s.Panel().ToUtf8().find(c.part == 0 ? "Partition type:\t\tEFI System \n" : "Linux filesystem \n"),
                std::string::npos)
          << s.Panel().ToUtf8();
      ASSERT_TRUE(user.Click(IDC_BUTTON_SAVE));
    });
    EXPECT_EQ(s.Boxes().size(), 1u);
    EXPECT_EQ(s.Boxes()[0].text, CString(u"Done"));
    // Compares the whole file with the store's bytes for the entry's range, so a shifted start or
    // a wrong length both fail here.
    EXPECT_TRUE(ReadFileBytes(SavedImage(dir)) == StoreBytes(device, 2, c.first, c.sectors));
    EXPECT_EQ(s.sim.OpenHandles(), 0u);
  }
}

// In Hidden mode the panel lists the hidden runs counted from sector 0, and Save copies only the
// run given by start and sectors in each case.
TEST(GptDialog, HiddenListsTheRegionsFromSectorZeroAndDumpsTheLast) {
  struct Case {
    const char* what;
    std::vector<SimGptEntry> entries;
    const char16_t* panel;
    DWORD start, sectors;  // the region Save copies
  } cases[] = {
      {"a card's boot loaders and a gap", CardEntries(),
       u"Part00: 0x8000(32768.) hidden sectors.\nPart01: 0x401(1025.) hidden sectors.\n", 40959, 1025},
      {"one partition at 32768: sectors 0 to 32767", {Entry(kLinux, 32768, 4096, u"p")},
       u"Part00: 0x8000(32768.) hidden sectors.\n", 0, 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const SimDevice device = WithGpt(dir, c.entries);
    Session s{SimDevice(device)};
    s.Run([&](HeadlessUser& user) {
      ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 2));
      ASSERT_TRUE(user.Click(IDC_RADIO_HIDDEN));
      EXPECT_EQ(s.Panel(), CString(c.panel));
      ASSERT_TRUE(user.Click(IDC_BUTTON_SAVE));
    });
    const std::string image = ReadFileBytes(SavedImage(dir));
    // std::size_t{c.sectors} widens the count before multiplying by 512, so the expected size
    // cannot wrap in DWORD arithmetic.
    EXPECT_EQ(image.size(), std::size_t{c.sectors} * 512);
    EXPECT_TRUE(image == StoreBytes(device, 2, c.start, c.sectors));
    if (c.start == 0) {
      // With 512-byte sectors, byte offset 512 is sector 1, where the primary GPT header starts
      // with "EFI PART", so a region from sector 0 carries the table.
      EXPECT_EQ(image.substr(512, 8), "EFI PART") << "the region holds the table itself";
    }
  }
}

TEST(GptDialog, TablesTheDialogReadsAndTablesItRefuses) {
  auto oneEntry = [] { return std::vector<SimGptEntry>{Entry(kLinux, 2048, 4096, u"data")}; };
  std::vector<SimGptEntry> many;
  // 128 entries of 16 sectors each, laid end to end from sector 2048, so every entry is valid and
  // the list must hold all of them.
  for (int i = 0; i < 128; ++i) many.push_back(Entry(kLinux, 2048 + 16u * i, 16, u"p"));
  struct Case {
    const char* what;
    SimDevice device;
    std::size_t listed;       // entries of the partition list
    const char16_t* panel;    // after Partition: the text, or empty for "Please select a partition..."
    bool saveAfterChoice;     // Save enabled once entry 0 is chosen
  };
  TempDir dir;
  std::vector<Case> cases;
  {
    SimDevice d = WithGpt(dir, oneEntry());
    // Damaging one copy must leave the entry readable from the other, so these cases expect one
    // row and Save enabled once it is chosen.
    d.stores[2].gpt->damagePrimary = true;
    cases.push_back({"primary damaged: the backup's rows", d, 1, u"", true});
  }
  {
    SimDevice d = WithGpt(dir, oneEntry());
    d.stores[2].gpt->damageBackup = true;
    cases.push_back({"backup damaged: the primary's rows", d, 1, u"", true});
  }
  {
    SimDevice d = WithGpt(dir, oneEntry());
    d.stores[2].gpt->damagePrimary = d.stores[2].gpt->damageBackup = true;
    cases.push_back({"both damaged", d, 1,
                     u"ERROR: Both copies of the GPT are damaged\nprimary: header CRC mismatch\nbackup: header CRC mismatch",
                     false});
  }
  // The store is 0x4000 sectors of 4096 bytes, so the table sits at 4096-byte offsets rather than
  // 512-byte ones.
  cases.push_back({"4096-byte sectors", WithGpt(dir, oneEntry(), 4096, 0x4000), 1, u"", true});
  cases.push_back({"128 entries, all listed", WithGpt(dir, many), 128, u"", true});
  // 0xFFFFFFF0 + 0x20 passes 2^32, and the store of 0x100001000 sectors is large enough to hold
  // it.
  cases.push_back({"a partition beyond 32-bit sector numbers does not hold back the others",
                   WithGpt(dir, {Entry(kLinux, 2048, 100, u"low"), Entry(kLinux, 0xFFFFFFF0u, 0x20, u"high")}, 512,
                           0x100001000u),
                   2, u"", true});
  {
    SimDevice d = WithGpt(dir, oneEntry());
    // The storage manager now reports two partitions, but only one row is expected, so the rows
    // come from the table and not from the storage manager's list.
    d.stores[2].partitions.push_back({u"extra", u"", 0, 5});
    cases.push_back({"a partition the table does not have is not listed", d, 1, u"", true});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case runs once, so its device is moved into the session rather than copied.
    Session s(std::move(c.device));
    s.Run([&](HeadlessUser& user) {
      ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 2));
      ASSERT_TRUE(user.Click(IDC_RADIO_PART));
      EXPECT_EQ(s.Control(IDC_COMBO_PART).entries.size(), c.listed);
      EXPECT_EQ(s.Panel(), CString(*c.panel ? c.panel : u"Please select a partition..."));
      // Save stays disabled until a partition is chosen, in every case.
      EXPECT_FALSE(s.Enabled(IDC_BUTTON_SAVE));
      ASSERT_TRUE(user.Select(IDC_COMBO_PART, 0));
      EXPECT_EQ(s.Enabled(IDC_BUTTON_SAVE), c.saveAfterChoice);
      ASSERT_TRUE(user.Click(IDC_RADIO_HIDDEN));
      // Only a refused table has a panel text to check; for readable tables the Hidden panel is
      // not checked here.
      if (*c.panel) {
        EXPECT_EQ(s.Panel(), CString(c.panel)) << "Hidden stops at the same refusal";
        EXPECT_FALSE(s.Enabled(IDC_BUTTON_SAVE));
      }
    });
    // A damaged table is reported in the panel only; no case opens a message box.
    EXPECT_TRUE(s.Boxes().empty());
    EXPECT_EQ(s.sim.OpenHandles(), 0u);
  }
}

TEST(GptDialog, AnUnknownTypeShowsItsGuidAndAFailedReadIsReported) {
  TempDir dir;
  // A type GUID the dialog has no name for is shown in the type line as its own text.
  SimDevice d = WithGpt(dir, {Entry("01234567-89AB-CDEF-0123-456789ABCDEF", 2048, 8, u"odd")});
  {
    Session s{SimDevice(d)};
    s.Run([&](HeadlessUser& user) { ASSERT_NO_FATAL_FAILURE(ChoosePartition(user, 2, 0)); });
    EXPECT_NE(s.Panel().ToUtf8().find("Partition type:\t\t01234567-89AB-CDEF-0123-456789ABCDEF\n"), std::string::npos)
        << s.Panel().ToUtf8();
  }
  // The second read request is the GPT header's: it fails as a read of sector 0 does.
  d.faults = {{FaultOp::IoctlDiskRead, 2, ERROR_CRC, false, false}};
  Session s(std::move(d));
  s.Run([&](HeadlessUser& user) {
    ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 2));
    ASSERT_TRUE(user.Click(IDC_RADIO_HIDDEN));
    EXPECT_EQ(s.Panel(), CString(u"ERROR: IOCTL_DISK_READ failed"));
    EXPECT_FALSE(s.Enabled(IDC_BUTTON_SAVE));
  });
  ASSERT_EQ(s.Boxes().size(), 1u);
  // 33 characters is the length of "IOCTL_DISK_READ failed with error", so only the prefix is
  // pinned and the error description after it may vary.
  EXPECT_EQ(s.Boxes()[0].text.ToUtf8().substr(0, 33), "IOCTL_DISK_READ failed with error");
  // The second IOCTL_DISK_READ call reads one 512-byte sector starting at sector 1, where the
  // primary GPT header is.
  EXPECT_EQ(s.sim.Calls("IOCTL_DISK_READ")[1].args, "start=1 count=1 len=512");
  EXPECT_EQ(s.sim.OpenHandles(), 0u);
}

TEST(GptDialog, DeviceFilesDescribeTablesAndRefuseBadEntries) {
  TempDir dir;
  SimDevice d;
  std::string error;
  ASSERT_TRUE(ParseDeviceFile(R"({"stores":[{"device":"DSK3:","sectors":131072,"gpt":{"damagePrimary":true,
      "entries":[{"name":"boot","type":"C12A7328-F81F-11D2-BA4B-00A0C93EC93B","first":32768,"sectors":8192}]}}]})",
                              dir.Path(), "f", d, error))
      << error;
  ASSERT_TRUE(d.stores[0].gpt);
  EXPECT_TRUE(d.stores[0].gpt->damagePrimary);
  ASSERT_EQ(d.stores[0].partitions.size(), 1u) << "the storage manager lists the entries";
  EXPECT_EQ(d.stores[0].partitions[0].name, CString(u"boot"));
  EXPECT_EQ(d.stores[0].partitions[0].sectors, 8192u);
  const std::string sector0 = StoreBytes(d, 0, 0, 1);
  // The first partition entry of the MBR starts at byte 446 and its type byte is at offset 4 of
  // that entry; 0xEE there marks the protective MBR that goes with a GPT.
  EXPECT_EQ(static_cast<BYTE>(sector0[446 + 4]), 0xEE);
  // The backup header goes in the store's last sector, 131072 - 1 = 131071.
  EXPECT_EQ(StoreBytes(d, 0, 131071, 1).substr(0, 8), "EFI PART") << "the backup header";

  // A valid type and start, reused so that the third case fails only on its sector count.
  const std::string entry = R"("type":"0FC63DAF-8483-4772-8E79-3D69D8477DE4","first":2048)";
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {R"({"stores":[{"device":"D:","sectors":131072,"gpt":{"entries":[{"first":1,"sectors":1}]}}]})",
       "f: 'stores[0].gpt.entries[0].type' is missing"},
      {R"({"stores":[{"device":"D:","sectors":131072,"gpt":{"entries":[{"type":"linux","first":1,"sectors":1}]}}]})",
       "f: 'stores[0].gpt.entries[0].type' must be a GUID"},
      {R"({"stores":[{"device":"D:","sectors":131072,"gpt":{"entries":[{)" + entry + R"(,"sectors":0}]}}]})",
       "f: 'stores[0].gpt.entries[0].sectors' must be 1 or more"},
      {R"({"stores":[{"device":"D:","sectors":4096,"gpt":{"entries":[{"type":"0FC63DAF-8483-4772-8E79-3D69D8477DE4","first":4000,"sectors":100}]}}]})",
       "f: 'stores[0].gpt.entries[0].sectors' must be 1 or more, and the entry must end on the store"},
      {R"({"stores":[{"device":"D:","sectors":50,"gpt":{}}]})", "f: 'stores[0].gpt' needs a store of 512-byte"},
      {R"({"stores":[{"device":"D:","sectors":131072,"bootRecord":[{}],"gpt":{}}]})",
       "f: 'stores[0].gpt' replaces sector 0: it cannot go with 'bootRecord'"},
      {R"({"stores":[{"device":"D:","sectors":131072,"gpt":{"damage":true}}]})", "f: 'stores[0].gpt.damage' is not a known key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SimDevice bad;
    EXPECT_FALSE(ParseDeviceFile(c.text, dir.Path(), "f", bad, error));
    // Only the prefix of the error is compared, so text the parser adds after it does not break
    // the case.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << error;
  }
}

// A partition that reaches beyond the dialog's 32-bit sector numbers is listed in its row and refused
// alone, with its reason, whichever way the user comes to it; the partitions before and after it in the
// table keep their rows and dump byte-exact, and the hidden search leaves it out.
TEST(GptDialog, APartitionBeyond32BitSectorNumbersIsRefusedAloneAndTheOthersDump) {
  TempDir dir;
  const SimDevice device = WithGpt(
      dir, {Entry(kEfi, 2048, 100, u"boot"), Entry(kLinux, 0xFFFFFFF0u, 0x20, u"far"), Entry(kLinux, 4096, 200, u"root")},
      512, 0x100001000u);
  // Sector 4294967280 is 0xFFFFFFF0, and the last sector is 4294967280 + 0x20 - 1 = 4294967311;
  // the entry is the second in the table.
  const CString refusal = u"ERROR: GPT partition 2 (sectors 4294967280 to 4294967311) lies beyond 32-bit sector numbers";
  {
    Session s{SimDevice(device)};
    s.Run([&](HeadlessUser& user) {
      ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 2));
      ASSERT_TRUE(user.Click(IDC_RADIO_PART));
      EXPECT_EQ(s.Control(IDC_COMBO_PART).entries, (std::vector<CString>{u"boot", u"far", u"root"}));
      ASSERT_TRUE(user.Select(IDC_COMBO_PART, 1));
      EXPECT_EQ(s.Panel(), refusal);
      EXPECT_FALSE(s.Enabled(IDC_BUTTON_SAVE));
      // Back to it through Hidden and Partition: the same refusal.
      ASSERT_TRUE(user.Click(IDC_RADIO_HIDDEN));
      EXPECT_EQ(s.Panel(), CString(u"Partition far: 0x800(2048) hidden sectrs.\nPartition far: 0x79D(1949) hidden sectrs.\n"))
          << "the hidden runs in front of boot and root, none in front of the far partition";
      ASSERT_TRUE(user.Click(IDC_RADIO_PART));
      EXPECT_EQ(s.Panel(), refusal);
      EXPECT_FALSE(s.Enabled(IDC_BUTTON_SAVE));
      EXPECT_FALSE(user.Click(IDC_BUTTON_SAVE));
    });
    EXPECT_TRUE(s.Boxes().empty());
    // SavedImage returns an empty string when the card folder is empty, and an empty path never
    // exists, so this holds only if Save wrote nothing.
    EXPECT_FALSE(std::filesystem::exists(SavedImage(dir))) << "nothing was written";
    EXPECT_EQ(s.sim.OpenHandles(), 0u);
  }
  // Rows 0 and 2 are the partitions before and after the far entry in the table; each is dumped in
  // its own run.
  const struct {
    int row;
    DWORD first, sectors;
  } dumps[] = {{0, 2048, 100}, {2, 4096, 200}};
  for (const auto& d : dumps) {
    SCOPED_TRACE(d.row);
    TempDir out;
    SimDevice copy = device;
    // Each dump writes into its own fresh card folder, so SavedImage(out) can only find that run's
    // image.
    copy.folders[u"Storage Card"].path = out / "card";
    std::filesystem::create_directories(out / "card");
    Session s(std::move(copy));
    s.Run([&](HeadlessUser& user) {
      ASSERT_TRUE(user.Select(IDC_COMBO_STORE, 2));
      ASSERT_TRUE(user.Click(IDC_RADIO_PART));
      ASSERT_TRUE(user.Select(IDC_COMBO_PART, d.row));
      EXPECT_TRUE(s.Enabled(IDC_BUTTON_SAVE));
      ASSERT_TRUE(user.Click(IDC_BUTTON_SAVE));
    });
    ASSERT_EQ(s.Boxes().size(), 1u);
    EXPECT_EQ(s.Boxes()[0].text, CString(u"Done"));
    EXPECT_TRUE(ReadFileBytes(SavedImage(out)) == StoreBytes(device, 2, d.first, d.sectors));
  }
}
