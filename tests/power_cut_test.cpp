// The power-cut sweep: every dump, through the layers the front end puts around the device, with the power
// cut after each of its steps, in every form of the set (plain, pieces, zstd, a rescue's map). After "Done"
// the set survives whole; at no cut does a file under a final name of the image hold new bytes without the
// whole new set; and after every cut the folder holds either the whole new set (every file final and
// matching) or the earlier set of the same name as it was.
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
#include "tests/image_set.h"
#include "tests/session.h"
#include "tests/sweep_flows.h"

namespace {

struct CutRow {
  std::string flow;
  std::uint64_t cuts = 0;        // runs, one per step of the clean dump
  std::uint64_t afterDone = 0;   // cuts that came after the user saw "Done"
  std::uint64_t imageLost = 0;   // of those, cuts after which the new set was not there, whole
  std::uint64_t wrongBytes = 0;  // cuts after which a final name of the image held anything but its new or earlier bytes
  std::uint64_t setBroken = 0;   // cuts after which the folder held neither the whole new set nor the earlier one
  std::vector<std::string> failures;
};

// Runs `flow` in `form` with the power cut after step `step`, then checks what the medium kept. False
// once the flow ends before that step (the cut then comes after its last one, and there are no further
// steps).
bool CutAfter(const SimDevice& base, const TempDir& dir, const SweepFlow& flow, const SetForm& form,
              std::uint64_t step, CutRow& row) {
  for (const char* folder : {"flash", "card"}) {
    std::filesystem::remove_all(dir / folder);
    std::filesystem::create_directories(dir / folder);
  }
  // An earlier set of the same name (every file the new set takes, and the stale names of other forms):
  // what the medium held before the run, durable as it stands.
  const std::string folder = dir / "card";
  const std::map<std::string, std::string> earlier = EarlierSetFiles(flow.image, form, flow.bytes);
  PlantEarlierSet(folder, earlier);
  SimDevice device = base;
  device.powerCutAfter = step;
  SimServices sim(device);
  bool done = false;
  {
    SetLayers layers(sim, form, [&sim](const CString& name) { return sim.RealPath(name); });
    HeadlessBackend ui;
    SeenByUser seen(ui);
    ui.SetObserver(&seen);
    ui.SetScript(flow.script);
    CDumpApp app;
    app.SetServices(&layers.Top());
    AfxWinMain(app, ui, u"vorsk");
    done = seen.BoxExactly(u"Done");
  }
  const bool cutInRun = sim.PowerWasCut();
  sim.CutPower();  // the cut after the last step, when the flow had no step left to cut before

  const std::string expected =
      StoreBytes(base, 0, static_cast<DWORD>(flow.startSector), static_cast<DWORD>(flow.bytes / 512));
  std::string whyNew, whyEarlier;
  const bool whole = NewSetWhole(folder, flow.image, form, expected, whyNew);
  const bool intact = EarlierSetIntact(folder, earlier, whyEarlier);
  const std::string at = "cut after step " + std::to_string(step) + ": ";
  if (!whole && !intact) {
    ++row.setBroken;
    row.failures.push_back(at + "neither the new set (" + whyNew + ") nor the earlier one (" + whyEarlier + ")");
  }
  ++row.cuts;
  if (done) ++row.afterDone;
  if (done && !whole) {
    ++row.imageLost;
    row.failures.push_back(at + "\"Done\", then " + whyNew);
  }
  if (WrongBytesUnderFinalNames(folder, flow.image, form, expected, earlier)) {
    ++row.wrongBytes;
    row.failures.push_back(at + "wrong bytes under a final name of the image");
  }
  return cutInRun;
}

// The forms every image flow is cut in; the others only for a partition, whose set they change alike.
std::vector<SetForm> CutForms() {
  return {{"plain"}, {"pieces", 256 << 10}, {"zstd", 0, true}, {"rescue", 0, false, true}, {"used", 0, false, false, true}};
}

TEST(PowerCut, AfterDoneTheImageIsWholeAndNoCutLeavesWrongBytesUnderItsName) {
  TempDir dir;
  const SimDevice device = SweepDevice(dir);
  std::printf("Per flow and form of the set: power cuts after each step (cuts), of them after \"Done\" (after Done),\n"
              "cuts after \"Done\" that lost or spoiled the new set (image lost), cuts that left under a final name of\n"
              "the image bytes that are neither its new nor its earlier ones (wrong bytes), cuts that left a set neither\n"
              "whole-new nor whole-earlier (set broken). Earlier set: image, checksum file, report, the other form, pieces beyond.\n");
  std::printf("%-20s %-8s %6s %11s %11s %12s %11s\n", "flow", "form", "cuts", "after Done", "image lost", "wrong bytes",
              "set broken");
  for (const SweepFlow& flow : Flows()) {
    if (flow.image.empty()) continue;
    for (const SetForm& form : CutForms()) {
      if (std::string(form.name) != "plain" && std::string(flow.name) != "dump partition") continue;
      if (!FormAvailable(form)) continue;
      SCOPED_TRACE(std::string(flow.name) + " " + form.name);
      CutRow row;
      row.flow = flow.name;
      for (std::uint64_t step = 1; CutAfter(device, dir, flow, form, step, row); ++step) {
      }
      std::printf("%-20s %-8s %6llu %11llu %11llu %12llu %11llu\n", row.flow.c_str(), form.name,
                  static_cast<unsigned long long>(row.cuts), static_cast<unsigned long long>(row.afterDone),
                  static_cast<unsigned long long>(row.imageLost), static_cast<unsigned long long>(row.wrongBytes),
                  static_cast<unsigned long long>(row.setBroken));
      EXPECT_GT(row.afterDone, 0u) << "the last cuts come after \"Done\"";
      EXPECT_EQ(row.imageLost, 0u);
      EXPECT_EQ(row.wrongBytes, 0u);
      EXPECT_EQ(row.setBroken, 0u);
      for (const std::string& failure : row.failures) ADD_FAILURE() << failure;
    }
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
