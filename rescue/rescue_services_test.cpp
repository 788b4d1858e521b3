// The rescue layer around the simulated device, driven through the dialog as a user does: bad and flaky
// sectors, the map during and after the copy, a healthy store, a map of another range.
#include "rescue/rescue_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "front/real_paths.h"
#include "front/verify.h"
#include "output/output_services.h"
#include "rescue/in_place_writes.h"
#include "rescue/map_file_io.h"
#include "rescue/mapfile_text.h"
#include "tests/host_fixture.h"

namespace {

constexpr DWORD kSectors = 0x1800;  // 3 MiB: three blocks of 1 MiB (2048 sectors)

SimDevice Device(const TempDir& dir, std::vector<SimBadRange> bad) {
  SimDevice d = NandAndCard(dir);
  d.stores[0].sectors = kSectors;
  d.stores[0].badSectors = std::move(bad);
  return d;
}

// The output layer's options as the front end gives them with a rescue: the map is a file of the set.
OutputOptions MapInTheSet() {
  OutputOptions o;
  o.sidecars = {".map"};
  o.knownSidecars = {".map"};
  return o;
}

// The layers as the front end stacks them: the simulated device, the in-place writes, the output layer,
// the rescue layer.
struct RescueRun {
  explicit RescueRun(const SimDevice& device, RescueOptions options = {}, OutputOptions outputOptions = MapInTheSet())
      : sim(device),
        inPlace(sim, [this](const CString& name) { return rescue && rescue->HoldsWrites(name); }),
        output(inPlace, std::move(outputOptions)) {
    options.realPath = RealPaths(sim);
    if (!options.mapName) options.mapName = [](const CString& image) { return OutputServices::PartName(image + u".map"); };
    // The unreadable sectors go into the report, as the front end has them go.
    if (!options.beforeFinish) {
      options.beforeFinish = [this](const RescueResult& r) {
        std::vector<SectorRange> ranges;
        for (const SectorRun& run : r.unreadable) ranges.push_back({run.first, run.count});
        output.SetUnreadableRanges(std::move(ranges));
      };
    }
    rescue = std::make_unique<RescueServices>(output, options);
  }
  void Dump() { session.Run(*rescue, DumpScript(u"DSK1:", kFullSteps)); }
  std::string Image() const { return sim.RealPath(u"Storage Card", "DSK1_0_3145728.img"); }
  SimServices sim;
  InPlaceWriteServices inPlace;
  OutputServices output;
  std::unique_ptr<RescueServices> rescue;
  AnySession session;
};

std::string MapText(const std::string& path) {
  std::string text, error;
  EXPECT_TRUE(ReadWholeFile(path, text, error)) << error;
  return text;
}

RescueMap ReadMap(const std::string& path) {
  std::string error;
  const auto parsed = ParseMapfile(MapText(path), error);
  EXPECT_TRUE(parsed) << error;
  return parsed ? parsed->map : RescueMap();
}

// The image holds every readable sector as the store has it and zeros exactly in `zeros`.
void ExpectImage(const std::string& image, const SimDevice& device, const std::vector<SectorRun>& zeros) {
  SimDevice healthy = device;
  healthy.stores[0].badSectors.clear();
  std::string want = StoreBytes(healthy, 0, 0, kSectors);
  for (const SectorRun& r : zeros) std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(r.first * 512), r.count * 512, '\0');
  const std::string got = ReadFileBytes(image);
  ASSERT_EQ(got.size(), want.size());
  for (DWORD s = 0; s < kSectors; ++s) {
    ASSERT_EQ(got.compare(s * 512, 512, want, s * 512, 512), 0) << "sector " << s;
  }
}

// Each save of the map waiting for the working file's flush, or the flush running beside the reads (the
// map then written at the first step after it): the same image, map and reports either way.
TEST(RescueLayer, ZeroFillsExactlyTheBadSectorsRecoversTheFlakyOneAndSaysSo) {
  for (const bool earlyFlush : {false, true}) {
    SCOPED_TRACE(earlyFlush ? "the flush beside the reads" : "each save waits for its flush");
    TempDir dir;
    const SimDevice device = Device(dir, {{100, 3, {}}, {2040, 20, {}}, {3000, 1, 1}, {kSectors - 1, 1, {}}});
    RescueOptions options;
    options.earlyFlush = earlyFlush;
    std::vector<SectorRun> toReport;
    bool imageFinished = true;
    options.beforeFinish = [&](const RescueResult& r) {
      toReport = r.unreadable;
      imageFinished = std::filesystem::exists(r.mapPath.substr(0, r.mapPath.size() - std::string(".map.part").size()));
    };
    std::string phases;  // each phase the progress reports, once
    std::vector<RescueProgress> reports;
    options.progress = [&](const RescueProgress& p) {
      if (phases.empty() || phases.back() != static_cast<char>(p.phase)) phases += static_cast<char>(p.phase);
      reports.push_back(p);
    };
    RescueRun run(device, options);
    ASSERT_NO_FATAL_FAILURE(run.Dump());

    const std::vector<SectorRun> bad = {{100, 3}, {2040, 20}, {kSectors - 1, 1}};
    ASSERT_NO_FATAL_FAILURE(ExpectImage(run.Image(), device, bad));
    const std::string map = run.Image() + ".map";
    EXPECT_EQ(run.session.BoxTexts(),
              (std::vector<CString>{
                  CString::FromUtf8("FlushFileBuffers failed with error 23: 24 sectors in 3 ranges could not be read and "
                                    "were filled with zeros. The map of the copy is " + map),
                  u"Done with errors.\nResulting file may be compromised!"}));
    EXPECT_EQ(ReadMap(map).Ranges(MapStatus::Bad),
              (std::vector<MapBlock>{{100 * 512, 3 * 512, MapStatus::Bad},
                                     {2040 * 512, 20 * 512, MapStatus::Bad},
                                     {(kSectors - 1) * 512, 512, MapStatus::Bad}}));
    EXPECT_EQ(ReadMap(map).Bytes(MapStatus::Finished), (kSectors - 24) * 512u);
    EXPECT_EQ(run.rescue->Result().unreadable, bad);
    EXPECT_EQ(toReport, bad) << "the report learns the unreadable sectors";
    EXPECT_FALSE(imageFinished) << "before the image is finished";
    EXPECT_EQ(phases, "?*/-+") << "copying, trimming, scraping, retrying, finished";
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().ended);
    EXPECT_EQ(reports.back().rescued, (kSectors - 24) * 512u);
    EXPECT_EQ(reports.back().bad, 24 * 512u);
    EXPECT_EQ(reports.back().untried, 0u);
    EXPECT_TRUE(run.rescue->Result().complete);
    EXPECT_EQ(run.sim.OpenHandles(), 0u);
    EXPECT_EQ(run.sim.OpenBlocks(), 0u);
  }
}

// The files in the image's folder, by name.
std::vector<std::string> FolderFiles(const std::string& image) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(image).parent_path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RescueLayer, AHealthyStoreCostsNothingMoreAndEndsDone) {
  TempDir dir;
  const SimDevice device = Device(dir, {});
  RescueRun run(device);
  ASSERT_NO_FATAL_FAILURE(run.Dump());
  EXPECT_EQ(run.session.BoxTexts(), std::vector<CString>{u"Done"});
  // Reads of a cluster (64 KiB), each once, through the store opened past the cache.
  const std::vector<SimCall> reads = run.sim.Calls("IOCTL_DISK_READ");
  ASSERT_EQ(reads.size(), kSectors / 128);
  EXPECT_EQ(reads.back().args, "start=6016 count=128 len=65536");
  const std::vector<SimCall> opens = run.sim.Calls("CreateFile");
  EXPECT_TRUE(std::any_of(opens.begin(), opens.end(), [](const SimCall& c) { return c.args == "DSK1: read"; }));
  const RescueMap map = ReadMap(run.Image() + ".map");
  EXPECT_EQ(map.Blocks(), (std::vector<MapBlock>{{0, kSectors * 512u, MapStatus::Finished}}));
  EXPECT_EQ(map.currentStatus, MapStatus::Finished);
  ASSERT_NO_FATAL_FAILURE(ExpectImage(run.Image(), device, {}));
  // The image, its map, checksum file and report; no working file, no map left half written.
  EXPECT_EQ(FolderFiles(run.Image()), (std::vector<std::string>{"DSK1_0_3145728.img", "DSK1_0_3145728.img.json",
                                                               "DSK1_0_3145728.img.map", "DSK1_0_3145728.img.sha256"}));
}

TEST(RescueLayer, RetriesEachBadSectorAsAskedPastTheCache) {
  for (std::uint32_t retries : {0u, 2u}) {
    SCOPED_TRACE("retries " + std::to_string(retries));
    TempDir dir;
    SimDevice device = Device(dir, {{500, 1, {}}});
    RescueOptions options;
    options.retries = retries;
    RescueRun run(device, options);
    ASSERT_NO_FATAL_FAILURE(run.Dump());
    // Once in trimming, then once in each retry pass.
    int sectorReads = 0;
    for (const SimCall& c : run.sim.Calls("IOCTL_DISK_READ")) sectorReads += c.args.rfind("start=500 count=1 ", 0) == 0;
    EXPECT_EQ(sectorReads, static_cast<int>(1 + retries));
    EXPECT_EQ(run.rescue->Result().unreadable, (std::vector<SectorRun>{{500, 1}}));
    // The hundred-odd sectors that trimming reads one by one reach the file gathered into runs.
    EXPECT_LT(run.sim.Calls("WriteFile").size(), 40u);
  }
}

// Every byte the map has as copied is in the working file as the store has it.
void ExpectMapTrue(const std::string& part, const RescueMap& map, const SimDevice& device) {
  SimDevice healthy = device;
  healthy.stores[0].badSectors.clear();
  const std::string want = StoreBytes(healthy, 0, 0, kSectors);
  const std::string got = ReadFileBytes(part);
  for (const MapBlock& b : map.Ranges(MapStatus::Finished)) {
    ASSERT_LE(b.pos + b.size, got.size()) << "the map has bytes as copied that the file does not hold";
    ASSERT_EQ(got.compare(b.pos, b.size, want, b.pos, b.size), 0) << "at byte " << b.pos;
  }
}

TEST(RescueLayer, AFailedWriteEndsTheRescueTellsTheDialogAndKeepsATrueMap) {
  TempDir dir;
  SimDevice device = Device(dir, {{10, 2, {}}});
  device.faults.push_back({FaultOp::WriteFile, 3, ERROR_DISK_FULL});  // the third write of the copy
  RescueRun run(device);
  ASSERT_NO_FATAL_FAILURE(run.Dump());
  const std::vector<CString> boxes = run.session.BoxTexts();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].ToUtf8().rfind("WriteFile failed with error 112", 0), 0u) << boxes[0].ToUtf8();
  EXPECT_EQ(boxes[1], u"Done with errors.\nResulting file may be compromised!");
  // The map keeps its working name beside the unfinished image.
  EXPECT_FALSE(std::filesystem::exists(run.Image() + ".map"));
  const RescueMap map = ReadMap(run.Image() + ".map.part");
  EXPECT_GT(map.Bytes(MapStatus::NonTried), 0u);
  EXPECT_NE(map.currentStatus, MapStatus::Finished);
  ASSERT_NO_FATAL_FAILURE(ExpectMapTrue(run.Image() + ".part", map, device));
  EXPECT_FALSE(run.rescue->Result().complete);
  EXPECT_FALSE(std::filesystem::exists(run.Image()));
}

TEST(RescueLayer, ResumesFromThePartReadingOnlyWhatTheMapDoesNotHaveAsCopied) {
  TempDir dir;
  SimDevice device = Device(dir, {{10, 2, {}}});
  // The map is saved after every read, so that it holds some of the copy when a later write fails: the
  // seventh, the working file's third cluster (the writes alternate with the map's, the sixth a map's).
  // Clusters of 256 KiB keep the saves few: each flushes the working file.
  device.faults.push_back({FaultOp::WriteFile, 7, ERROR_DISK_FULL});
  RescueOptions options;
  options.saveEvery = std::chrono::milliseconds(0);
  options.largeRead = options.clusterRead = 256 << 10;
  RescueMap before;
  {
    RescueRun first(device, options);
    ASSERT_NO_FATAL_FAILURE(first.Dump());
    ASSERT_FALSE(std::filesystem::exists(first.Image()));
    ASSERT_TRUE(std::filesystem::exists(first.Image() + ".part"));
    before = ReadMap(first.Image() + ".map.part");
    ASSERT_GT(before.Bytes(MapStatus::Finished), 0u);
  }
  // The medium healed, the card has room: the same dump again, its map saved as a rescue saves it (the
  // trimming of the first cluster, which failed in the first run, reads 512 sectors one by one).
  SimDevice healed = Device(dir, {});
  RescueOptions resumed = options;
  resumed.saveEvery = RescueOptions{}.saveEvery;
  RescueRun second(healed, resumed);
  ASSERT_NO_FATAL_FAILURE(second.Dump());
  EXPECT_EQ(second.session.BoxTexts(), std::vector<CString>{u"Done"});
  EXPECT_TRUE(second.rescue->Result().resumed);
  for (const SimCall& c : second.sim.Calls("IOCTL_DISK_READ")) {
    std::uint64_t start = 0, count = 0;
    ASSERT_EQ(std::sscanf(c.args.c_str(), "start=%" SCNu64 " count=%" SCNu64, &start, &count), 2);
    for (std::uint64_t s = start; s < start + count; ++s)
      ASSERT_NE(before.StatusAt(s * 512), MapStatus::Finished) << "read again: sector " << s << " (" << c.args << ")";
  }
  ASSERT_NO_FATAL_FAILURE(ExpectImage(second.Image(), healed, {}));
  EXPECT_FALSE(std::filesystem::exists(second.Image() + ".part"));
  EXPECT_FALSE(std::filesystem::exists(second.Image() + ".map.part")) << "the map took its name with the image";
  EXPECT_EQ(ReadMap(second.Image() + ".map").Blocks(), (std::vector<MapBlock>{{0, kSectors * 512u, MapStatus::Finished}}));
}

TEST(RescueLayer, AMapOfAnotherRangeIsRefusedAndKept) {
  const struct {
    const char* name;
    std::string map;
    const char* says;
  } cases[] = {
      {"another store", "# Vorsk source: first_sector=0 sectors=6144 sector_size=512 device=DSK2:\n0 ?\n0 0x300000 ?\n",
       "maps store DSK2:, not DSK1:"},
      {"another size", "# Vorsk source: first_sector=0 sectors=100 sector_size=512 device=DSK1:\n0 ?\n0 0xC800 ?\n",
       "maps 51200 bytes, this dump copies 3145728"},
      {"no source line", "0 ?\n0 0x300000 ?\n", "does not say which sectors it maps"},
      {"not a map", "hello\n", "is not a map to resume from (line 1: expected the status line"},
      {"another first sector", "# Vorsk source: first_sector=63 sectors=6144 sector_size=512 device=DSK1:\n0 ?\n0 0x300000 -\n",
       "maps the sectors from 63 on, this dump starts at sector 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const SimDevice device = Device(dir, {});
    RescueRun run(device);
    const std::string map = run.Image() + ".map";
    std::string error;
    ASSERT_TRUE(ReplaceFile(map, c.map, error)) << error;
    std::ofstream(run.Image()) << "earlier";
    ASSERT_NO_FATAL_FAILURE(run.Dump());
    ASSERT_GE(run.session.BoxTexts().size(), 2u);
    EXPECT_NE(run.session.BoxTexts()[0].ToUtf8().find(c.says), std::string::npos) << run.session.BoxTexts()[0].ToUtf8();
    EXPECT_EQ(run.session.BoxTexts().back(), u"Done with errors.\nResulting file may be compromised!");
    EXPECT_EQ(MapText(map), c.map);
    EXPECT_EQ(run.sim.OpenHandles(), 0u);
  }
}

// The range the front end gives is the map's; a dump that does not start where it says is refused.
TEST(RescueLayer, TakesTheRangeItIsGivenAndRefusesADumpOfAnother) {
  const struct {
    const char* name;
    RescueRange range;
    const char* refusal;  // nullptr: the dump runs
  } cases[] = {
      {"the dump's range", {0, kSectors, 512}, nullptr},
      {"another first sector", {63, kSectors, 512},
       "IOCTL_DISK_READ failed with error 13: This dump starts at sector 0, not at sector 63 where the rescue was told its range begins"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const SimDevice device = Device(dir, {{100, 1, {}}});
    RescueOptions options;
    options.range = c.range;
    RescueRun run(device, options);
    ASSERT_NO_FATAL_FAILURE(run.Dump());
    const std::vector<CString> boxes = run.session.BoxTexts();
    ASSERT_EQ(boxes.size(), 2u);
    if (c.refusal) {
      EXPECT_EQ(boxes[0], CString::FromUtf8(c.refusal));
      EXPECT_FALSE(std::filesystem::exists(run.Image() + ".map"));
    } else {
      EXPECT_EQ(run.rescue->Result().unreadable, (std::vector<SectorRun>{{100, 1}}));
      EXPECT_NE(MapText(run.Image() + ".map").find("first_sector=0 sectors=6144 sector_size=512"), std::string::npos);
    }
    EXPECT_EQ(run.sim.OpenHandles(), 0u);
  }
}

// Without a range from the front end, the rescue's range is the one the dialog notes for its source
// before it creates the image, whatever the image's name says; without either, it refuses to guess.
TEST(RescueLayer, TakesItsRangeFromTheDialogsNoticeNotFromTheImagesName) {
  const struct {
    const char* name;
    bool noted;
    const char16_t* image;
    const char* refusal;  // nullptr: the copy runs
  } cases[] = {
      {"noted, a name that states no range", true, u"\\Storage Card\\copy.img", nullptr},
      {"noted, a name that states another range", true, u"\\Storage Card\\DSK1_0_1048576.img", nullptr},
      {"not noted", false, u"\\Storage Card\\DSK1_0_3145728.img", "The rescue does not know how many sectors this dump copies"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const SimDevice device = Device(dir, {{100, 1, {}}});
    RescueRun run(device);
    StorageServices& top = *run.rescue;
    const HANDLE source = top.OpenStore(u"DSK1:");
    ASSERT_NE(source, INVALID_HANDLE_VALUE);
    if (c.noted) top.NoteCopyRange(source, 0, kSectors, 512);
    const HANDLE image = top.CreateFile(c.image, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(image, INVALID_HANDLE_VALUE);
    std::vector<BYTE> block(2048 * 512);
    bool copied = true;
    for (DWORD at = 0; at < kSectors && copied; at += 2048) {
      SG_REQ r{};
      r.sr_start = at;
      r.sr_num_sec = 2048;
      r.sr_num_sg = 1;
      r.sr_sglist[0].sb_buf = block.data();
      r.sr_sglist[0].sb_len = static_cast<DWORD>(block.size());
      DWORD n = 0;
      copied = top.DeviceIoControl(source, IOCTL_DISK_READ, &r, sizeof(r), nullptr, 0, &n) &&
               top.WriteFile(image, block.data(), static_cast<DWORD>(block.size()), &n);
    }
    if (c.refusal) {
      EXPECT_FALSE(copied);
      EXPECT_EQ(top.FormatMessage(FORMAT_MESSAGE_FLAGS, top.GetLastError(), LANG_NEUTRAL_DEFAULT), CString::FromUtf8(c.refusal));
    } else {
      ASSERT_TRUE(copied);
      EXPECT_FALSE(top.FlushFileBuffers(image)) << "one sector could not be read";
      EXPECT_EQ(run.rescue->Result().unreadable, (std::vector<SectorRun>{{100, 1}}));
      const std::string map = run.rescue->Result().mapPath;
      EXPECT_NE(MapText(map.substr(0, map.size() - 5)).find("first_sector=0 sectors=6144 sector_size=512"), std::string::npos);
    }
    top.CloseHandle(image);
    top.CloseHandle(source);
    EXPECT_EQ(run.sim.OpenHandles(), 0u);
  }
}

// verify knows the zero-filled sectors from the map: it checks that they are zeros, does not read them,
// and never calls such an image identical.
TEST(RescueLayer, VerifySaysWhichSectorsAreZeros) {
  TempDir dir;
  const SimDevice device = Device(dir, {{100, 3, {}}, {2040, 20, {}}});
  RescueRun run(device);
  ASSERT_NO_FATAL_FAILURE(run.Dump());
  const std::string image = run.Image();
  const auto verify = [&](std::string& text) {
    SimServices sim(device);
    std::ostringstream out;
    const int result = VerifyImage(sim, "DSK1:", 0, image, out);
    text = out.str();
    return result;
  };
  const auto poke = [&](std::uint64_t at) {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.put('\x01');
  };
  // The report says so too, and verify against the report does not call the image identical.
  const auto report = nlohmann::json::parse(ReadFileBytes(image + ".json"));
  EXPECT_EQ(report["outcome"], "done with errors");
  EXPECT_EQ(report["error"], "23 sectors could not be read and are zeros in the image");
  EXPECT_TRUE(report["partial"].is_null()) << "the image is under its name";
  std::ostringstream againstReport;
  EXPECT_EQ(VerifyAgainstReport(image, againstReport), 1);
  EXPECT_NE(againstReport.str().find("verify: identical to its report, but for 23 sectors in 2 ranges that could not be "
                                     "read and are zeros in the image\n"),
            std::string::npos)
      << againstReport.str();
  std::string text;
  EXPECT_EQ(verify(text), 1);
  EXPECT_EQ(text, "verify: identical but for 23 sectors in 2 ranges that could not be read and are zeros in the image (" +
                      image + ".map), from sector 100 on\n");
  poke(2041 * 512 + 7);
  EXPECT_EQ(verify(text), 1);
  EXPECT_EQ(text, "verify: byte " + std::to_string(2041 * 512 + 7) + " of the image should be zero: its map has it as unreadable\n");
  std::remove((image + ".map").c_str());
  EXPECT_EQ(verify(text), 1);
  EXPECT_EQ(text, "verify: reading sector 0 failed (error 23)\n") << "without the map, the bad sectors are read";
}

}  // namespace

// The rescue writes the image's working file once: the output layer's writes of the same bytes, as the
// dialog copies the rescued file through it, become moves of the position, and the file still ends at
// the range's end where its last sectors are unreadable zeros, with holes or without.
TEST(RescueLayer, TheImageReachesTheMediumOnceAndEndsAtTheRangesEnd) {
  struct Row {
    const char* name;
    bool sparse;
    std::vector<SimBadRange> bad;
    std::vector<SectorRun> zeros;
  };
  const std::vector<Row> rows = {
      {"bad last sectors, holes", true, {{kSectors - 16, 16, {}}}, {{kSectors - 16, 16}}},
      {"bad last sectors, no holes", false, {{kSectors - 16, 16, {}}}, {{kSectors - 16, 16}}},
      {"bad first sector, no holes", false, {{0, 1, {}}}, {{0, 1}}},
      {"healthy, no holes", false, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const SimDevice device = Device(dir, row.bad);
    OutputOptions output = MapInTheSet();
    output.form.sparse = row.sparse;
    RescueRun run(device, {}, output);
    ASSERT_NO_FATAL_FAILURE(run.Dump());
    ASSERT_NO_FATAL_FAILURE(ExpectImage(run.Image(), device, row.zeros));
    const std::uint64_t readable = (kSectors - (row.zeros.empty() ? 0 : row.zeros[0].count)) * 512u;
    EXPECT_EQ(run.inPlace.SkippedBytes(), row.sparse ? readable : kSectors * 512u)
        << "the dialog's pass: every write (with holes, the zeros are moves already)";
    std::uint64_t written = 0;
    for (const SimCall& c : run.sim.Calls("WriteFile")) written += std::stoull(c.args);
    EXPECT_LT(written, readable + (64 << 10)) << "the rescued bytes once, and the small files of the set";
    EXPECT_EQ(run.sim.OpenHandles(), 0u);
  }
}
