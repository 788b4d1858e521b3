// Device files: the documented example loads, and every bad value is refused with file, key and reason.
#include <gtest/gtest.h>

#include "platform/sim/device_file.h"
#include "session.h"

namespace {
const char* kExample = R"({
  "stores": [
    { "device": "DSK1:", "name": "NAND Flash", "profile": "FlashDisk",
      "bytesPerSector": 512, "sectors": 131072,
      "partitionCount": 2,
      "partitions": [ { "name": "Part00", "fileSystem": "FATFS", "type": 11, "sectors": 4000 } ],
      "bootRecord": [ { "type": 11, "start": 63, "sectors": 4000 } ] },
    { "device": "DSK2:", "name": "SD Card", "profile": "SDMemory", "sectors": 8192, "removable": true }
  ],
  "registry": { "FlashDisk": "ResidentFlash", "SDMemory": "Storage Card", "NoFolder": null },
  "folders": { "Storage Card": { "path": "out/sd", "totalBytes": 5000000, "freeBytes": 3500000 } },
  "availVirtual": 33554432,
  "faults": [ { "op": "IOCTL_DISK_READ", "call": 3, "error": 23 }, { "op": "WriteFile", "short": true, "persistent": true } ]
})";
}  // namespace

// Parses the example with the TempDir as the file's folder and "dev.json" as the name that error
// messages would carry, then checks one value from each top-level key. A relative folder path is
// resolved against that folder, and parsing creates it on disk.
TEST(DeviceFile, ExampleLoadsWithPathsFromTheFilesFolder) {
  TempDir dir;
  SimDevice d;
  std::string error;
  // On failure ParseDeviceFile returns false and leaves the reason in `error`, which the assertion
  // prints.
  ASSERT_TRUE(ParseDeviceFile(kExample, dir.Path(), "dev.json", d, error)) << error;
  ASSERT_EQ(d.stores.size(), 2u);
  EXPECT_EQ(d.stores[0].device, CString(u"DSK1:"));
  // The first store gives no "removable" key, so it reads as false.
  EXPECT_FALSE(d.stores[0].removable);
  EXPECT_TRUE(d.stores[1].removable);
  // The count is kept as written (2), although the store lists only one partition.
  EXPECT_EQ(d.stores[0].partitionCount, 2u);
  EXPECT_EQ(d.stores[0].bootRecord[0].start, 63u);
  // A null registry value still creates the key, with an empty optional as its value; at() would
  // throw if the key were absent.
  EXPECT_FALSE(d.registry.at(u"NoFolder").has_value());
  // "out/sd" is joined to the TempDir, so the stored path is dir/out/sd, not a path relative to
  // the working directory.
  EXPECT_EQ(std::filesystem::path(d.folders.at(u"Storage Card").path), std::filesystem::path(dir / "out/sd"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "out/sd"));
  EXPECT_EQ(d.availVirtual, 33554432u);
  ASSERT_EQ(d.faults.size(), 2u);
  EXPECT_EQ(d.faults[0].op, FaultOp::IoctlDiskRead);
  EXPECT_EQ(d.faults[0].call, 3u);
  EXPECT_EQ(d.faults[1].op, FaultOp::WriteFile);
  EXPECT_TRUE(d.faults[1].shortWrite && d.faults[1].persistent);
}

// Every operation a fault can name is written in a device file by its own name, and read back as itself.
TEST(DeviceFile, EveryFaultOperationIsReadByItsName) {
  // Round trip over every fault operation: FaultOpName gives the spelling, and parsing that
  // spelling must yield the same enum value.
  for (FaultOp op : AllFaultOps()) {
    const std::string name = FaultOpName(op);
    SCOPED_TRACE(name);
    SimDevice d;
    std::string error;
    // The name is spliced between two raw strings, giving {"faults": [{"op": "NAME"}]}. With only
    // "op" present, every other fault field keeps its default.
    ASSERT_TRUE(ParseDeviceFile(R"({"faults": [{"op": ")" + name + R"("}]})", "/", "f", d, error, false)) << error;
    ASSERT_EQ(d.faults.size(), 1u);
    EXPECT_EQ(d.faults[0].op, op);
  }
}

// The file gives no "sectors", so the count comes from the image size: 4096 bytes / 512 = 8
// sectors.
TEST(DeviceFile, ImageStoresTakeTheirSizeFromTheFile) {
  TempDir dir;
  { std::ofstream(dir / "nand.img", std::ios::binary) << std::string(4096, 'a'); }
  SimDevice d;
  std::string error;
  ASSERT_TRUE(ParseDeviceFile(R"({"stores":[{"device":"DSK1:","image":"nand.img"}]})", dir.Path(), "f", d, error))
      << error;
  EXPECT_EQ(d.stores[0].sectors, 8u);
  // The image path is resolved against the folder passed in, like folder paths.
  EXPECT_EQ(std::filesystem::path(d.stores[0].image), std::filesystem::path(dir / "nand.img"));
  // StoreBytes(device, store, first sector, count): sector 7 is the image's last 512 bytes, all
  // 'a'.
  EXPECT_EQ(StoreBytes(d, 0, 7, 1), std::string(512, 'a'));
  EXPECT_EQ(StoreBytes(d, 0, 8, 1), "");  // past the image's end: the read fails
}

TEST(DeviceFile, BadFilesAreRefusedWithTheKeyAndTheReason) {
  // Each case pairs a bad file with the start of its expected message. The cases cover negative,
  // fractional and too-large numbers (4294967296 is one past the 32-bit range, 256 one past a
  // byte), five boot-record entries where four fit, wrong JSON types, and op names that are
  // case-sensitive ("writefile" is refused).
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{", "f: not valid JSON"},
      {"[]", "f: must be an object"},
      {R"({"store": []})", "f: 'store' is not a known key"},
      {R"({"stores": [{"name": "x"}]})", "f: 'stores[0].device' is missing"},
      {R"({"stores": [{"device": "D:", "sectors": -1}]})", "f: 'stores[0].sectors' must be a whole number from 0 to"},
      {R"({"stores": [{"device": "D:", "sectors": 1.5}]})", "f: 'stores[0].sectors' must be a whole number"},
      {R"({"stores": [{"device": "D:", "bytesPerSector": 4294967296, "sectors": 1}]})",
       "f: 'stores[0].bytesPerSector' must be a whole number from 0 to 4294967295"},
      {R"({"stores": [{"device": "D:", "sectors": 1, "partitions": [{"type": 256}]}]})",
       "f: 'stores[0].partitions[0].type' must be a whole number from 0 to 255"},
      {R"({"stores": [{"device": "D:", "sectors": 1, "bootRecord": [{},{},{},{},{}]}]})",
       "f: 'stores[0].bootRecord' holds at most four entries"},
      {R"({"stores": [{"device": 7, "sectors": 1}]})", "f: 'stores[0].device' must be a text"},
      {R"({"stores": [{"device": "D:", "image": "missing.img"}]})", "f: 'stores[0].image' cannot be read"},
      {R"({"registry": {"P": 3}})", "f: 'registry.P' must be a text"},
      {R"({"folders": {"F": {"totalBytes": 1}}})", "f: 'folders.F.path' is missing"},
      {R"({"faults": [{"op": "ReadFile"}]})", "f: 'faults[0].op' is not an operation that can fail: ReadFile"},
      {R"({"faults": [{"op": "writefile"}]})", "f: 'faults[0].op' is not an operation that can fail: writefile"},
      {R"({"faults": [{"op": "CloseHandle"}]})", "f: 'faults[0].op' is not an operation that can fail: CloseHandle"},
      {R"({"faults": [{"op": "OpenStore", "call": 0}]})", "f: 'faults[0].call' counts from 1"},
      {R"({"faults": [{"op": "OpenStore", "short": true}]})", "f: 'faults[0].short' applies to WriteFile only"},
      {R"({"faults": [{"op": "OpenStore", "persistent": 1}]})", "f: 'faults[0].persistent' must be true or false"},
      {R"({"stores": [{"device": "D:", "sectors": 1, "removable": "yes"}]})", "f: 'stores[0].removable' must be true or false"},
  };
  // One TempDir serves every case; "missing.img" is refused because no such file exists in it.
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SimDevice d;
    std::string error;
    EXPECT_FALSE(ParseDeviceFile(c.text, dir.Path(), "f", d, error));
    // Only the prefix is compared, so messages may go on past it. The "-1" case stops at "from 0
    // to" and does not pin the upper bound.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << error;
  }
}

// LoadDeviceFile reads from disk. An unreadable path is named exactly as it was given, and the
// whole message is compared.
TEST(DeviceFile, MissingFileIsNamed) {
  SimDevice d;
  std::string error;
  EXPECT_FALSE(LoadDeviceFile("/nonexistent/dev.json", d, error));
  EXPECT_EQ(error, "/nonexistent/dev.json: cannot be read");
}

// Bad sector ranges: a read that touches one fails with a data error, a flaky one only its first K reads.
TEST(DeviceFile, BadSectorsFailTheReadsThatTouchThem) {
  TempDir dir;
  SimDevice d;
  std::string error;
  // Two ranges: sectors 10 to 12, and sector 40, which fails only on its first two reads. The
  // second range gives no count, so the count defaults to 1 (checked below).
  ASSERT_TRUE(ParseDeviceFile(R"({"stores":[{"device":"DSK1:","sectors":64,
      "badSectors":[{"first":10,"count":3},{"first":40,"readableAfter":2}]}]})", dir.Path(), "f", d, error)) << error;
  ASSERT_EQ(d.stores[0].badSectors.size(), 2u);
  EXPECT_EQ(d.stores[0].badSectors[1].count, 1u);

  // The simulator runs over the parsed device, so its reads go through the bad-sector rules.
  SimServices sim(d);
  const HANDLE h = sim.OpenStore(u"DSK1:");
  // Room for 8 sectors of 512 bytes, the longest read in the table.
  std::string buffer(8 * 512, '\0');
  // Builds a one-entry scatter-gather request spanning the whole buffer and reports whether
  // DeviceIoControl succeeded.
  const auto read = [&](DWORD start, DWORD count) {
    SG_REQ req{};
    req.sr_start = start;
    req.sr_num_sec = count;
    req.sr_num_sg = 1;
    req.sr_sglist[0].sb_buf = reinterpret_cast<BYTE*>(buffer.data());
    req.sr_sglist[0].sb_len = static_cast<DWORD>(buffer.size());
    DWORD n = 0;
    return sim.DeviceIoControl(h, IOCTL_DISK_READ, &req, sizeof req, nullptr, 0, &n) != 0;
  };
  // The order matters, because the flaky range counts the failing reads that touch it. Sectors 36
  // to 43 include 40, so that read is failure 1; reading sector 40 alone is failure 2; the next
  // read of 40 succeeds, and so does 36 to 43 afterwards. "Across its end" covers 12 to 15, which
  // touches 12; "right behind it" starts at 13.
  const struct {
    const char* name;
    DWORD start, count;
    bool ok;
  } reads[] = {
      {"before the range", 2, 8, true},        {"its first sector", 10, 1, false}, {"across its end", 12, 4, false},
      {"right behind it", 13, 8, true},        {"flaky, first read", 36, 8, false}, {"flaky, second read", 40, 1, false},
      {"flaky, third read reads", 40, 1, true}, {"still readable", 36, 8, true},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(read(r.start, r.count), r.ok);
    if (!r.ok) {
      EXPECT_EQ(sim.GetLastError(), ERROR_CRC);
    }
  }
  sim.CloseHandle(h);

  // A range must name "first" and have a count of at least 1, and unknown keys in a range are
  // refused.
  const char* refused[][2] = {
      {R"({"stores":[{"device":"D:","sectors":1,"badSectors":[{"count":1}]}]})", "f: 'stores[0].badSectors[0].first' is missing"},
      {R"({"stores":[{"device":"D:","sectors":1,"badSectors":[{"first":0,"count":0}]}]})", "f: 'stores[0].badSectors[0].count' must be at least 1"},
      {R"({"stores":[{"device":"D:","sectors":1,"badSectors":[{"first":0,"tries":1}]}]})", "f: 'stores[0].badSectors[0].tries' is not a known key"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r[0]);
    // The same device and error string are reused across these refusals.
    EXPECT_FALSE(ParseDeviceFile(r[0], dir.Path(), "f", d, error));
    EXPECT_EQ(error.substr(0, std::string(r[1]).size()), r[1]) << error;
  }
}
