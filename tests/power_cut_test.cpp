// The power-cut sweep: every dump, through the output layer the front end puts around the device, with the
// power cut after each of its steps. After "Done" the image survives whole; at no cut does a file under the
// image's final name hold wrong bytes; and after every cut the folder holds either the whole new set (image,
// checksum file, report) or the earlier set of the same name as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/dump_app.h"
#include "output/output_services.h"
#include "output/sha256.h"
#include "platform/sim/sim_medium.h"
#include "platform/sim/sim_services.h"
#include "tests/fault_sweep.h"
#include "tests/session.h"
#include "tests/sweep_flows.h"

namespace {

struct CutRow {
  std::string flow;
  std::uint64_t cuts = 0;        // runs, one per step of the clean dump
  std::uint64_t afterDone = 0;   // cuts that came after the user saw "Done"
  std::uint64_t imageLost = 0;   // of those, cuts after which the image was not there, whole
  std::uint64_t wrongBytes = 0;  // cuts after which the final name held anything but the whole image
  std::uint64_t setBroken = 0;   // cuts after which the folder held neither the whole new set nor the earlier one
  std::vector<std::string> failures;
};

// Runs `flow` with the power cut after step `step`, then checks what the medium kept. False once the
// flow ends before that step (the cut then comes after its last one, and there are no further steps).
bool CutAfter(const SimDevice& base, const TempDir& dir, const SweepFlow& flow, std::uint64_t step, CutRow& row) {
  for (const char* folder : {"flash", "card"}) {
    std::filesystem::remove_all(dir / folder);
    std::filesystem::create_directories(dir / folder);
  }
  // An earlier set of the same name: what the medium held before the run, durable as it stands.
  const std::string image = dir / ("card/" + flow.image);
  const std::map<std::string, std::string> earlier = {
      {image, "earlier image"}, {image + ".sha256", "earlier checksums"}, {image + ".json", "earlier report"}};
  for (const auto& [file, bytes] : earlier) std::ofstream(file, std::ios::binary) << bytes;
  SimDevice device = base;
  device.powerCutAfter = step;
  SimServices sim(device);
  bool done = false;
  {
    OutputServices output(sim);
    HeadlessBackend ui;
    SeenByUser seen(ui);
    ui.SetObserver(&seen);
    ui.SetScript(flow.script);
    CDumpApp app;
    app.SetServices(&output);
    AfxWinMain(app, ui, u"vorsk");
    done = seen.BoxExactly(u"Done");
  }
  const bool cutInRun = sim.PowerWasCut();
  sim.CutPower();  // the cut after the last step, when the flow had no step left to cut before

  const std::string expected =
      StoreBytes(base, 0, static_cast<DWORD>(flow.startSector), static_cast<DWORD>(flow.bytes / 512));
  const bool present = std::filesystem::exists(image) && ReadFileBytes(image) != earlier.at(image);
  const bool whole = present && ReadFileBytes(image) == expected;
  // The new set whole (its checksum file and report with it), or the earlier set as it was.
  bool setWhole = whole && ReadFileBytes(image + ".sha256") == Sha256Hex(expected) + "  " + flow.image + "\n" &&
                  ReadFileBytes(image + ".json").find("\"outcome\": \"done\"") != std::string::npos;
  if (!present) {
    setWhole = true;
    for (const auto& [file, bytes] : earlier) setWhole = setWhole && std::filesystem::exists(file) && ReadFileBytes(file) == bytes;
  }
  if (!setWhole) {
    ++row.setBroken;
    row.failures.push_back("cut after step " + std::to_string(step) + ": neither the new set nor the earlier one");
  }
  ++row.cuts;
  if (done) ++row.afterDone;
  if (done && !whole) {
    ++row.imageLost;
    row.failures.push_back("cut after step " + std::to_string(step) + ": \"Done\", then the image " +
                           (present ? "held wrong bytes" : "was gone"));
  }
  if (present && !whole) {
    ++row.wrongBytes;
    if (!done) row.failures.push_back("cut after step " + std::to_string(step) + ": wrong bytes under " + flow.image);
  }
  return cutInRun;
}

TEST(PowerCut, AfterDoneTheImageIsWholeAndNoCutLeavesWrongBytesUnderItsName) {
  TempDir dir;
  const SimDevice device = SweepDevice(dir);
  std::printf("Per flow: power cuts after each step (cuts), of them after \"Done\" (after Done), cuts after \"Done\" that\n"
              "lost or spoiled the image (image lost), cuts that left wrong bytes under the image's name (wrong bytes),\n"
              "cuts that left a set neither whole-new nor whole-earlier (set broken).\n");
  std::printf("%-20s %6s %11s %11s %12s %11s\n", "flow", "cuts", "after Done", "image lost", "wrong bytes",
              "set broken");
  for (const SweepFlow& flow : Flows()) {
    if (flow.image.empty()) continue;
    SCOPED_TRACE(flow.name);
    CutRow row;
    row.flow = flow.name;
    for (std::uint64_t step = 1; CutAfter(device, dir, flow, step, row); ++step) {
    }
    std::printf("%-20s %6llu %11llu %11llu %12llu %11llu\n", row.flow.c_str(), static_cast<unsigned long long>(row.cuts),
                static_cast<unsigned long long>(row.afterDone), static_cast<unsigned long long>(row.imageLost),
                static_cast<unsigned long long>(row.wrongBytes), static_cast<unsigned long long>(row.setBroken));
    EXPECT_GT(row.afterDone, 0u) << "the last cuts come after \"Done\"";
    EXPECT_EQ(row.imageLost, 0u);
    EXPECT_EQ(row.wrongBytes, 0u);
    EXPECT_EQ(row.setBroken, 0u);
    for (const std::string& failure : row.failures) ADD_FAILURE() << failure;
  }
}

// The model itself: unflushed bytes and unflushed names are what a cut takes.
TEST(PowerCut, TheMediumKeepsFlushedBytesAndNamesWhoseFolderWasFlushed) {
  TempDir dir;
  const std::string a = dir / "a", b = dir / "b", old = dir / "old";
  const auto write = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
  };
  write(old, "before");  // on the medium before the run: durable as it stands
  SimMedium medium;
  medium.Created(a);
  write(a, "flushed");
  medium.Flushed(a);
  write(a, "+lost");
  medium.Created(old);
  std::filesystem::resize_file(old, 0);
  write(old, "new, never flushed");
  medium.Created(b);
  write(b, "x");
  medium.Flushed(b);
  medium.Adopt(dir / "b-renamed");
  std::filesystem::rename(b, dir / "b-renamed");
  medium.Renamed(b, dir / "b-renamed", false);  // the folder was not flushed: the rename is lost
  medium.CutPower();
  EXPECT_FALSE(std::filesystem::exists(a)) << "a name whose folder was never flushed is lost";
  EXPECT_EQ(ReadFileBytes(old), "before");
  EXPECT_FALSE(std::filesystem::exists(b));
  EXPECT_FALSE(std::filesystem::exists(dir / "b-renamed"));

  SimMedium kept;
  kept.Created(a);
  write(a, "flushed");
  kept.Flushed(a);
  write(a, "+lost");
  kept.Adopt(dir / "final");
  std::filesystem::rename(a, dir / "final");
  kept.Renamed(a, dir / "final", true);  // write-through: the folder is flushed, both names settle
  kept.CutPower();
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_EQ(ReadFileBytes(dir / "final"), "flushed");
}

}  // namespace
