// `vorsk list`: the names that --store and --partition take, partition starts from sector 0's table,
// folders and the destination, and what the listing says when the device answers less than it should.
#include <gtest/gtest.h>

#include "front/store_listing.h"
#include "platform/sim/demo_device.h"
#include "session.h"

namespace {

// The demo device with fixed folder figures (its card folder otherwise reports this disk's own).
SimDevice FixedDemo(const TempDir& dir) {
  // The fixed card figures make the expected text stable: 2.0 GB size and 1.5 GB free, far more
  // than ResidentFlash's 20.0 MB, so the card is the destination.
  SimDevice d = DemoDevice(dir.Path());
  d.folders[u"Storage Card"].totalBytes = 2000000000;
  d.folders[u"Storage Card"].freeBytes = 1500000000;
  return d;
}

// Formats the listing with the default folder placement, then checks that every handle the read
// opened was closed, so a leak fails the calling case even when the text matches.
std::string Listing(SimDevice device) {
  SimServices sim(std::move(device));
  const std::string text = FormatStoreListing(ReadStoreListing(sim));
  EXPECT_EQ(sim.OpenHandles(), 0u);
  return text;
}

// A plain substring search, so cases can name fragments of lines rather than the whole listing.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(StoreListing, DemoDeviceNamesEveryStorePartitionAndFolder) {
  TempDir dir;
  SimDevice d = FixedDemo(dir);
  SimServices sim(d);
  const std::string place = dir / "Storage Card";
  // Maps each folder name to its directory under the temporary one; that path fills the WHERE
  // column and the destination line.
  const FolderPlace where = [&](const CString& folder) { return dir / folder.ToUtf8(); };
  EXPECT_EQ(FormatStoreListing(ReadStoreListing(sim, where)),
            "Stores (give NAME to --store) and their partitions (give NAME to --partition):\n"
            "NAME   MODEL       SIZE      SECTORS              REMOVABLE\n"
            "DSK1:  NAND Flash  67.1 MB   131072 x 512 bytes   no\n"
            "  PARTITION  START   SECTORS  SIZE     TYPE  FILE SYSTEM\n"
            "  Part00     63      32705    16.7 MB  0x0B  FATFS\n"
            "  Part01     34816   65536    33.6 MB  0x0B  FATFS\n"
            "  Part02     100352  30720    15.7 MB  0x21  BINFS\n"
            "DSK2:  SD Card     536.9 MB  1048576 x 512 bytes  yes\n"
            "  PARTITION  START  SECTORS  SIZE      TYPE  FILE SYSTEM\n"
            "  Part00     8192   1040384  532.7 MB  0x0C  FATFS\n"
            "DSK3:  Boot ROM    4.2 MB    8192 x 512 bytes     no\n"
            "  no partitions\n"
            "\n"
            "Folders:\n"
            "FOLDER          STORE  SIZE     FREE     WHERE\n"
            "\\ResidentFlash  DSK1:  60.0 MB  20.0 MB  " + dir / "ResidentFlash" + "\n"
            "\\Storage Card   DSK2:  2.0 GB   1.5 GB   " + place + "\n"
            "\n"
            "An image goes to \\Storage Card (" + place + "), the folder with the most free space.\n");
  // Handles are checked after formatting as well, so a handle left open while reading any store
  // fails here.
  EXPECT_EQ(sim.OpenHandles(), 0u);
}

// Each case changes the demo device and names a text the listing must hold, or must not.
TEST(StoreListing, WhatTheDeviceAnswersIsWhatTheListingSays) {
  // Each case applies `change` to a fresh fixed demo device; every `holds` text must appear in the
  // listing and no `lacks` text may.
  struct Case {
    const char* name;
    std::function<void(SimDevice&)> change;
    std::vector<const char*> holds;
    std::vector<const char*> lacks;
  } cases[] = {
      {"GUID partition table: starts and type names from it",
       [](SimDevice& d) {
         // Store 2 is DSK3:, which has no partitions in the demo, so the GPT is its only source of
         // entries.
         SimStore& s = d.stores[2];
         s.sectors = 131072;
         SimGptEntry boot{u"boot", {}, 2048, 8192};
         GuidFromText("C12A7328-F81F-11D2-BA4B-00A0C93EC93B", boot.typeGuid);
         SimGptEntry data{u"data", {}, 10240, 20000};
         GuidFromText("0FC63DAF-8483-4772-8E79-3D69D8477DE4", data.typeGuid);
         s.gpt = SimGpt{{boot, data}};
         // These entries carry start 0 and an empty file system; the expected lines show 2048 and
         // 10240 from the GPT entries and "-" for the file system. Size: 8192 x 512 = 4194304
         // bytes, shown as "4.2 MB".
         s.partitions = {{u"boot", u"", 0, 8192}, {u"data", u"", 0, 20000}};
       },
       {"  boot       2048   8192     4.2 MB   EFI System        -\n",
        "  data       10240  20000    10.2 MB  Linux filesystem  -\n"},
       {}},
      {"a store that cannot be opened: its partitions are not listed, with the reason",
       [](SimDevice& d) { d.faults = {{FaultOp::OpenStore, 1, ERROR_ACCESS_DENIED}}; },
       {"DSK1:  NAND Flash", "  partitions not listed: cannot open DSK1: (error 5"},
       {"Part01"}},
      {"sector 0 cannot be read: partitions listed without starts",
       [](SimDevice& d) { d.faults = {{FaultOp::IoctlDiskRead, 1, ERROR_CRC}}; },
       {"  Part00     ?      32705", "  first sectors not known: sector 0 cannot be read (error 23"},
       {}},
      {"a store that reports fewer partitions than its boot record holds: starts for those only",
       [](SimDevice& d) { d.stores[0].partitionCount = 1; },
       {"  Part00     63     32705", "  Part01     ?      65536    33.6 MB  0x0B"},
       {}},
      {"no store has a folder with free space",
       [](SimDevice& d) {
         // With no free space in either folder, no destination is named and the listing says why.
         d.folders[u"ResidentFlash"].freeBytes = 0;
         d.folders[u"Storage Card"].freeBytes = 0;
       },
       {"No folder can receive an image: none has free space.\n"},
       {"An image goes to"}},
      {"two folders equally free: the first one found is the destination",
       [](SimDevice& d) { d.folders[u"ResidentFlash"].freeBytes = 1500000000; },
       {"An image goes to \\ResidentFlash"},
       {}},
      {"the free-space query fails: no figures, not the destination",
       [](SimDevice& d) { d.faults = {{FaultOp::GetDiskFreeSpaceEx, 2, ERROR_NOT_READY}}; },
       {"\\Storage Card   DSK2:  ?", "? (free space unavailable)", "An image goes to \\ResidentFlash"},
       {}},
      {"a profile key that cannot be read is a note; a missing one is silent",
       [](SimDevice& d) { d.faults = {{FaultOp::RegOpenKeyEx, 1, ERROR_ACCESS_DENIED}}; },
       {"Note: DSK1:: its folder cannot be read from the registry (error 5)\n"},
       {"\\ResidentFlash", "DSK3:: its folder"}},
      {"no store at all",
       [](SimDevice& d) { d.faults = {{FaultOp::FindFirstStore, 1, ERROR_NO_MORE_ITEMS}}; },
       {"No stores found.\n"},
       {"Folders"}},
      {"more stores than the dialog's ten rows: counted, not listed",
       [](SimDevice& d) {
         // Adds DSK4: to DSK12:, nine stores, for twelve with the demo's three; ten are listed, up
         // to DSK10:, and the other two are only counted.
         for (int i = 4; i <= 12; ++i) {
           const std::u16string name = u"DSK" + CString::FromUtf8(std::to_string(i)).str() + u":";
           // The profile NoFolder has no registry entry, so these stores add no folders; a missing
           // key produces no note.
           d.stores.push_back(MakeStore(name.c_str(), u"NoFolder", 100));
         }
       },
       {"DSK10:", "2 more stores not listed: the dialog lists 10\n"},
       {"DSK11:"}},
  };
  // Each case gets its own temporary directory and device, so no change carries into the next
  // case; SCOPED_TRACE puts the case name on every failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SimDevice d = FixedDemo(dir);
    c.change(d);
    const std::string text = Listing(std::move(d));
    for (const char* part : c.holds) EXPECT_TRUE(Has(text, part)) << "lacks: " << part << "\n" << text;
    for (const char* part : c.lacks) EXPECT_FALSE(Has(text, part)) << "holds: " << part << "\n" << text;
  }
}

// The cases expect decimal units with one decimal place, singular "byte" for 1, and rounding that
// can move a value up a unit: 999949 gives 999.9 kB, while 999950 rounds to 1000.0 kB and becomes
// 1.0 MB. UINT64_MAX is about 1.84e19 bytes, 18.4 EB.
TEST(StoreListing, SizeText) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},        {1, "1 byte"},          {999, "999 bytes"},
      {1000, "1.0 kB"},      {999949, "999.9 kB"},   {999950, "1.0 MB"},
      {67108864, "67.1 MB"}, {31914983424ull, "31.9 GB"}, {UINT64_MAX, "18.4 EB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(SizeText(c.bytes), c.text);
  }
}

// "Kärtchen" is 8 characters but 9 UTF-8 bytes; the MODEL column is 8 wide plus two spaces, and
// "long name" sets the first column to 9 plus two. The last column is not padded.
TEST(StoreListing, AlignColumnsCountsCharactersNotBytes) {
  EXPECT_EQ(AlignColumns({{"NAME", "MODEL", "X"}, {"a", "Kärtchen", "y"}, {"long name", "", "z"}}),
            (std::vector<std::string>{"NAME       MODEL     X", "a          Kärtchen  y", "long name            z"}));
}
