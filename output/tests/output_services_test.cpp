// The output layer around the simulated device: a dump writes IMAGE.part and renames it only when every
// byte is durable; a failed dump leaves IMAGE.part and keeps an earlier IMAGE byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "output/output_services.h"
#include "tests/session.h"

namespace {

// One card store of 0x300 sectors (three blocks in every mode) with one partition after 63 hidden sectors.
SimDevice SmallCard(const TempDir& dir) {
  SimDevice d;
  SimStore card = MakeStore(u"DSK1:", u"SDMemory", 0x300);
  card.name = u"SD Card";
  card.partitions = {{u"Part00", u"FATFS", 0x0B, 0x180}};
  card.bootRecord = {{0x0B, 63, 0x180}};
  d.stores = {card};
  d.registry = {{u"SDMemory", CString(u"Storage Card")}};
  std::filesystem::create_directories(dir / "card");
  d.folders[u"Storage Card"] = {dir / "card", std::nullopt, std::nullopt};
  return d;
}

struct Mode {
  const char* name;
  int radio;
  DWORD start, count;  // the sectors the image holds
};
const Mode kModes[] = {
    {"full", IDC_RADIO_FULL, 0, 0x300},
    {"partition", IDC_RADIO_PART, 63, 0x180},
    {"hidden", IDC_RADIO_HIDDEN, 0, 63},
};

// The files in `folder`, by name.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs one dump in `mode` through the output layer; returns the layer's result.
OutputResult Dump(SimDevice device, const Mode& mode, std::vector<RecordedBox>* boxes = nullptr) {
  Session s(std::move(device));
  OutputServices output(s.sim);
  s.layer = &output;
  s.Run([&](HeadlessUser& user) { SaveFrom(user, 0, mode.radio, 0); });
  if (boxes) *boxes = s.Boxes();
  EXPECT_EQ(s.sim.OpenHandles(), 0u);
  return output.Result();
}

}  // namespace

TEST(OutputLayer, EveryModeEndsWithTheImageUnderItsNameAndNoPartFile) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    TempDir dir;
    const SimDevice device = SmallCard(dir);
    std::vector<RecordedBox> boxes;
    const OutputResult result = Dump(device, mode, &boxes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, CString(u"Done"));
    EXPECT_TRUE(result.finished);
    const std::vector<std::string> files = Files(dir / "card");
    ASSERT_EQ(files.size(), 1u) << "no IMAGE.part is left beside the image";
    EXPECT_EQ(CString::FromUtf8("\\Storage Card\\" + files[0]), result.finalName);
    EXPECT_TRUE(ReadFileBytes(dir / "card/" + files[0]) == StoreBytes(device, 0, mode.start, mode.count));
  }
}

TEST(OutputLayer, AFailedDumpKeepsThePartFileAndTheEarlierImage) {
  struct Case {
    const char* name;
    SimFault fault;
    bool partHoldsEverything;
  } cases[] = {
      {"read of block 2 fails", {"IOCTL_DISK_READ", 2, ERROR_CRC}, false},
      {"write of block 3 fails", {"WriteFile", 3, ERROR_WRITE_FAULT}, false},
      {"write of block 2 is short", {"WriteFile", 2, ERROR_DISK_FULL, false, true}, false},
      {"flush fails", {"FlushFileBuffers", 1, ERROR_WRITE_FAULT}, true},
      {"rename fails", {"MoveFileEx", 1, ERROR_ACCESS_DENIED}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SimDevice device = SmallCard(dir);
    const OutputResult first = Dump(device, kModes[0]);
    ASSERT_TRUE(first.finished);
    const std::string image = dir / "card/" + Files(dir / "card")[0];
    const std::string earlier = "an earlier good image";
    std::ofstream(image, std::ios::binary | std::ios::trunc) << earlier;

    device.faults = {c.fault};
    std::vector<RecordedBox> boxes;
    const OutputResult result = Dump(device, kModes[0], &boxes);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, CString(u"Done with errors.\nResulting file may be compromised!"));
    EXPECT_FALSE(result.finished);
    EXPECT_EQ(ReadFileBytes(image), earlier) << "the earlier image is untouched";
    const std::string part = ReadFileBytes(image + ".part");
    const std::string whole = StoreBytes(device, 0, 0, 0x300);
    if (c.partHoldsEverything) {
      EXPECT_TRUE(part == whole);
    } else {
      EXPECT_LT(part.size(), whole.size());
      EXPECT_TRUE(part == whole.substr(0, part.size())) << "what was copied is kept";
    }
  }
}

TEST(OutputLayer, ANewDumpReplacesAnEarlierPartFile) {
  TempDir dir;
  SimDevice device = SmallCard(dir);
  device.faults = {{"WriteFile", 2, ERROR_WRITE_FAULT}};
  const OutputResult failed = Dump(device, kModes[0]);
  ASSERT_FALSE(failed.finished);
  device.faults.clear();
  const OutputResult result = Dump(device, kModes[0]);
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(Files(dir / "card").size(), 1u);
}
