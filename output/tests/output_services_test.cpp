// The output layer around the simulated device: a dump writes IMAGE.part and renames it only when every
// byte is durable; a failed dump leaves IMAGE.part and keeps an earlier IMAGE byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "dump/image_name.h"
#include "output/image_files.h"
#include "output/piece_names.h"
#include "output/sha256.h"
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

// The texts of the boxes the user saw, in order.
std::vector<CString> BoxTexts(const Session& s) {
  std::vector<CString> texts;
  for (const RecordedBox& b : s.Boxes()) texts.push_back(b.text);
  return texts;
}

// The options the front end gives for the simulated device.
OutputOptions SimOptions(SimServices& sim, const std::atomic<int>* stop = nullptr) {
  OutputOptions o;
  o.version = "test";
  o.stop = stop;
  o.userPath = [&sim](const CString& name) { return sim.RealPath(name); };
  o.sameFile = [&sim](const CString& source, const CString& image) { return sim.IsSource(source, image); };
  o.folderSectors = [&sim](const CString& source, const CString& image) -> std::optional<SectorSpan> {
    const auto sectors = sim.FolderSectors(source, image);
    if (!sectors) return std::nullopt;
    return SectorSpan{sectors->first, sectors->second};
  };
  return o;
}

// Runs one dump in `mode` through the output layer; returns the layer's result.
OutputResult Dump(SimDevice device, const Mode& mode, std::vector<RecordedBox>* boxes = nullptr,
                  const std::atomic<int>* stop = nullptr) {
  Session s(std::move(device));
  OutputServices output(s.sim, SimOptions(s.sim, stop));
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
    const std::string name = result.finalName.ToUtf8().substr(std::string("\\Storage Card\\").size());
    EXPECT_EQ(Files(dir / "card"), (std::vector<std::string>{name, name + ".json", name + ".sha256"}))
        << "no IMAGE.part is left beside the image";
    const std::string image = ReadFileBytes(dir / "card/" + name);
    EXPECT_TRUE(image == StoreBytes(device, 0, mode.start, mode.count));
    EXPECT_EQ(ReadFileBytes(dir / "card/" + name + ".sha256"), Sha256Hex(image) + "  " + name + "\n");

    const auto report = nlohmann::json::parse(ReadFileBytes(dir / "card/" + name + ".json"));
    EXPECT_EQ(report["sha256"], Sha256Hex(image));
    EXPECT_EQ(report["outcome"], "done");
    EXPECT_EQ(report["source"]["device"], "DSK1:");
    EXPECT_EQ(report["sectorSize"], 512);
    EXPECT_EQ(report["firstSector"], mode.start);
    EXPECT_EQ(report["sectorCount"], mode.count);
    EXPECT_EQ(report["byteCount"], image.size());
    EXPECT_EQ(report["destination"], dir / "card/" + name);
    EXPECT_TRUE(report["partial"].is_null());
    EXPECT_EQ(report["unreadableRanges"], nlohmann::json::array());
    EXPECT_EQ(report["files"][0]["name"], name);
    for (const char* key : {"program", "version", "start", "end", "durationSeconds", "bytesPerSecond"})
      EXPECT_TRUE(report.contains(key)) << key;
    for (const std::string& file : Files(dir / "card")) {
      struct stat st {};
      ASSERT_EQ(::stat((dir / "card/" + file).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << file << ": a device's raw contents are for their owner only";
    }
  }
}

TEST(OutputLayer, AFailedDumpKeepsThePartFileAndTheEarlierImage) {
  struct Case {
    const char* name;
    SimFault fault;
    bool partHoldsEverything;
    const char* failedOperation;
  } cases[] = {
      {"read of block 2 fails", {FaultOp::IoctlDiskRead, 2, ERROR_CRC}, false, "IOCTL_DISK_READ"},
      {"write of block 3 fails", {FaultOp::WriteFile, 3, ERROR_WRITE_FAULT}, false, "WriteFile"},
      {"write of block 2 is short", {FaultOp::WriteFile, 2, ERROR_DISK_FULL, false, true}, false, "WriteFile"},
      {"flush fails", {FaultOp::FlushFileBuffers, 1, ERROR_WRITE_FAULT}, true, "FlushFileBuffers"},
      {"rename fails", {FaultOp::MoveFileEx, 1, ERROR_ACCESS_DENIED}, true, "MoveFileEx"},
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
    const std::string earlierChecksum = ReadFileBytes(image + ".sha256");
    const std::string earlierReport = ReadFileBytes(image + ".json");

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
    EXPECT_EQ(ReadFileBytes(image + ".sha256"), earlierChecksum) << "the earlier image's checksum file stays";
    EXPECT_EQ(ReadFileBytes(image + ".json"), earlierReport) << "and so does its report";
    EXPECT_FALSE(std::filesystem::exists(image + ".sha256.part")) << "no checksums for data that is not an image";
    const auto report = nlohmann::json::parse(ReadFileBytes(image + ".json.part"));
    EXPECT_EQ(report["outcome"], "done with errors");
    EXPECT_EQ(report["failedOperation"], c.failedOperation);
    EXPECT_FALSE(report["error"].get<std::string>().empty());
    EXPECT_EQ(report["partial"], image + ".part");
    EXPECT_EQ(report["byteCount"], part.size());
    if (!report["sha256"].is_null()) {
      EXPECT_EQ(report["sha256"], Sha256Hex(part));
    }
  }
}

TEST(OutputLayer, ANewDumpReplacesAnEarlierPartFile) {
  TempDir dir;
  SimDevice device = SmallCard(dir);
  device.faults = {{FaultOp::WriteFile, 2, ERROR_WRITE_FAULT}};
  const OutputResult failed = Dump(device, kModes[0]);
  ASSERT_FALSE(failed.finished);
  device.faults.clear();
  const OutputResult result = Dump(device, kModes[0]);
  EXPECT_TRUE(result.finished);
  for (const std::string& file : Files(dir / "card")) EXPECT_EQ(file.find(".part"), std::string::npos) << file;
}

// Asks for a stop (as the signal handler does) once the first block is in the file.
class StopAfterFirstWrite : public ForwardingServices {
 public:
  StopAfterFirstWrite(StorageServices& inner, std::atomic<int>& stop) : ForwardingServices(inner), m_stop(stop) {}
  BOOL WriteFile(HANDLE f, const void* b, DWORD l, DWORD* w) override {
    const BOOL ok = Inner().WriteFile(f, b, l, w);
    m_stop = 2;
    return ok;
  }

 private:
  std::atomic<int>& m_stop;
};

TEST(OutputLayer, AStopRequestEndsTheCopyAfterTheCurrentBlockAsInterrupted) {
  TempDir dir;
  std::atomic<int> stop{0};
  Session s(SmallCard(dir));
  StopAfterFirstWrite trigger(s.sim, stop);
  OutputServices output(trigger, SimOptions(s.sim, &stop));
  s.layer = &output;
  s.Run([&](HeadlessUser& user) { SaveFrom(user, 0, IDC_RADIO_FULL); });
  const OutputResult& result = output.Result();
  EXPECT_TRUE(result.interrupted);
  EXPECT_FALSE(result.finished);
  ASSERT_EQ(s.Boxes().size(), 2u);
  EXPECT_EQ(s.Boxes()[0].text, CString(u"WriteFile failed with error 995: The copy was interrupted"));
  EXPECT_EQ(s.Boxes()[1].text, CString(u"Done with errors.\nResulting file may be compromised!"));
  const std::string image = result.report.destination;
  EXPECT_FALSE(std::filesystem::exists(image));
  const std::string part = ReadFileBytes(image + ".part");
  EXPECT_EQ(part.size(), 0x100u * 512) << "one block of three";
  EXPECT_FALSE(std::filesystem::exists(image + ".json")) << "no report under the name of a finished image";
  const auto report = nlohmann::json::parse(ReadFileBytes(image + ".json.part"));
  EXPECT_EQ(report["outcome"], "interrupted");
  EXPECT_EQ(report["sha256"], Sha256Hex(part));
  EXPECT_EQ(s.sim.OpenHandles(), 0u);
}

TEST(OutputLayer, RefusesAnImageThatIsItsOwnSourceBeforeWritingAnything) {
  const CString name = FullImageName(u"DSK1", 0x300 * 512);
  for (const bool hardLink : {false, true}) {
    SCOPED_TRACE(hardLink ? "a hard link to the source" : "the source itself");
    TempDir dir;
    SimDevice device = SmallCard(dir);
    const std::string source = dir / "card/" + name.ToUtf8();
    const std::string content = StoreBytes(device, 0, 0, 0x300);
    std::ofstream(hardLink ? dir / "source.img" : source, std::ios::binary) << content;
    if (hardLink) {
      ASSERT_EQ(::link((dir / "source.img").c_str(), source.c_str()), 0);
    }
    device.stores[0].image = hardLink ? dir / "source.img" : source;
    std::vector<RecordedBox> boxes;
    const OutputResult result = Dump(device, kModes[0], &boxes);
    EXPECT_FALSE(result.created);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.ToUtf8().find("would overwrite its own source"), std::string::npos) << boxes[0].text.ToUtf8();
    EXPECT_TRUE(ReadFileBytes(device.stores[0].image) == content);
    EXPECT_FALSE(std::filesystem::exists(source + ".part"));
  }
}

TEST(OutputLayer, ASecondDumpOfTheSameImageIsRefusedWhileTheFirstWrites) {
  TempDir dir;
  SimDevice device = SmallCard(dir);
  const std::string part = dir / "card/" + FullImageName(u"DSK1", 0x300 * 512).ToUtf8() + ".part";
  // The first dump: its IMAGE.part open and locked, some of its data written.
  std::ofstream(part, std::ios::binary) << "the first dump's data";
  const int first = ::open(part.c_str(), O_WRONLY);
  ASSERT_GE(first, 0);
  ASSERT_EQ(::flock(first, LOCK_EX | LOCK_NB), 0);
  std::vector<RecordedBox> boxes;
  const OutputResult result = Dump(device, kModes[0], &boxes);
  ::close(first);
  EXPECT_FALSE(result.created);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].text.ToUtf8().find("Another dump is writing this image now"), std::string::npos) << boxes[0].text.ToUtf8();
  EXPECT_EQ(ReadFileBytes(part), "the first dump's data") << "the running dump's data is untouched";
}

namespace {

// The files an earlier dump of the same name left: its image, checksum file and report, and files of
// other forms (a compressed image, a piece) that the new set does not take.
std::map<std::string, std::string> EarlierSet(const std::string& name) {
  return {{name, "earlier image"},
          {name + ".sha256", "earlier checksums"},
          {name + ".json", "earlier report"},
          {name + ".zst", "earlier compressed image"},
          {name + ".000", "earlier piece"}};
}

}  // namespace

// One fault at each call of the set's writing and renaming: either "Done" and the whole new set under its
// names (the earlier set's other files gone), or "Done with errors" and the earlier set exactly as it was.
TEST(OutputLayer, EveryFaultWhileTheSetIsWrittenLeavesTheWholeNewSetOrTheEarlierOne) {
  const Mode& mode = kModes[1];
  for (const FaultOp op : {FaultOp::CreateFile, FaultOp::WriteFile, FaultOp::FlushFileBuffers, FaultOp::MoveFileEx,
                           FaultOp::DeleteFile}) {
    std::uint64_t runs = 0;
    for (std::uint64_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(FaultOpName(op)) + " call " + std::to_string(n));
      TempDir dir;
      SimDevice device = SmallCard(dir);
      const std::string name = PartitionImageName(u"DSK1", u"Part00", 0x180 * 512).ToUtf8();
      const std::string folder = dir / "card";
      const std::map<std::string, std::string> earlier = EarlierSet(name);
      for (const auto& [file, bytes] : earlier) std::ofstream(folder + "/" + file, std::ios::binary) << bytes;
      device.faults = {{op, n, ERROR_WRITE_FAULT}};
      Session s(device);
      OutputServices output(s.sim, SimOptions(s.sim));
      s.layer = &output;
      s.Run([&](HeadlessUser& user) { SaveFrom(user, 0, mode.radio, 0); });
      if (s.sim.FaultsInjected() == 0) break;
      ++runs;
      ASSERT_FALSE(s.Boxes().empty());
      EXPECT_EQ(s.sim.OpenHandles(), 0u);
      const std::string image = folder + "/" + name;
      if (s.Boxes().back().text == CString(u"Done")) {
        const std::string bytes = ReadFileBytes(image);
        EXPECT_TRUE(bytes == StoreBytes(device, 0, mode.start, mode.count));
        EXPECT_EQ(ReadFileBytes(image + ".sha256"), Sha256Hex(bytes) + "  " + name + "\n");
        EXPECT_EQ(nlohmann::json::parse(ReadFileBytes(image + ".json"))["outcome"], "done");
        for (const std::string& file : Files(folder)) {
          EXPECT_TRUE(file == name || file == name + ".sha256" || file == name + ".json" ||
                      (file.size() > 4 && file.compare(file.size() - 4, 4, ".old") == 0))
              << file << ": only the new set, and an earlier file that could not be removed as NAME.old";
        }
      } else {
        EXPECT_EQ(s.Boxes().back().text, CString(u"Done with errors.\nResulting file may be compromised!"));
        for (const auto& [file, bytes] : earlier) EXPECT_EQ(ReadFileBytes(folder + "/" + file), bytes) << file;
        for (const std::string& file : Files(folder)) {
          EXPECT_TRUE(earlier.count(file) || file.find(".part") != std::string::npos) << file << " appeared";
        }
        if (output.Result().created) {
          EXPECT_TRUE(std::filesystem::exists(image + ".json.part")) << "the failed dump's report";
        }
      }
    }
    EXPECT_GT(runs, 0u) << FaultOpName(op);
  }
}

// Every name the dump may write is checked against the source before anything is opened for writing:
// its checksum file, its report, their .part names, a piece.
TEST(OutputLayer, RefusesASourceThatIsAnyFileOfTheSetBeforeWritingAnything) {
  const std::string name = FullImageName(u"DSK1", 0x300 * 512).ToUtf8();
  const struct {
    const char* file;
    std::uint64_t splitBytes;
  } cases[] = {{".json", 0}, {".sha256", 0}, {".json.part", 0}, {".sha256.part", 0}, {".002", 0x100 * 512},
               {".001.part", 0x100 * 512}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    SimDevice device = SmallCard(dir);
    const std::string source = dir / "card/" + name + c.file;
    const std::string content = StoreBytes(device, 0, 0, 0x300);
    std::ofstream(source, std::ios::binary) << content;
    device.stores[0].image = source;
    Session s(device);
    OutputOptions options = SimOptions(s.sim);
    options.form.splitBytes = c.splitBytes;
    OutputServices output(s.sim, options);
    s.layer = &output;
    s.Run([&](HeadlessUser& user) { SaveFrom(user, 0, IDC_RADIO_FULL, 0); });
    EXPECT_FALSE(output.Result().created);
    ASSERT_EQ(s.Boxes().size(), 2u);
    EXPECT_NE(s.Boxes()[0].text.ToUtf8().find("would overwrite its own source"), std::string::npos) << s.Boxes()[0].text.ToUtf8();
    EXPECT_TRUE(ReadFileBytes(source) == content) << "the source is untouched";
    EXPECT_EQ(Files(dir / "card"), std::vector<std::string>{name + c.file}) << "nothing was written";
  }
}

// A folder whose file system lies on the sectors a dump copies would change under the copy, its own image
// included: the dump is refused before anything is written, with the folder's name and --dest. A range
// beside that file system's sectors (the hidden run in front of its partition) dumps into it as before.
TEST(OutputLayer, AFolderOnTheSectorsBeingCopiedIsRefusedBeforeAnythingIsWritten) {
  const struct {
    const char* what;
    std::uint64_t onFirst, onSectors;  // the card folder's file system on store DSK1 (onSectors 0: all of it)
    const Mode& mode;
    bool refused;
  } cases[] = {
      {"a partition into its own file system", 63, 0x180, kModes[1], true},
      {"the whole store into a file system on its partition", 63, 0x180, kModes[0], true},
      {"the hidden run in front of that partition", 63, 0x180, kModes[2], false},
      {"the hidden run into a file system on the whole store", 0, 0, kModes[2], true},
      {"a partition beside the folder's sectors", 0x1E0, 0x120, kModes[1], false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    SimDevice device = SmallCard(dir);
    device.folders[u"Storage Card"].onStore = u"DSK1:";
    device.folders[u"Storage Card"].onFirst = c.onFirst;
    device.folders[u"Storage Card"].onSectors = c.onSectors;
    Session s(device);
    OutputServices output(s.sim, SimOptions(s.sim));
    s.layer = &output;
    s.Run([&](HeadlessUser& user) { SaveFrom(user, 0, c.mode.radio, 0); });
    if (!c.refused) {
      ASSERT_EQ(BoxTexts(s), std::vector<CString>{u"Done"});
      EXPECT_TRUE(output.Result().finished);
      continue;
    }
    EXPECT_FALSE(output.Result().created);
    ASSERT_EQ(s.Boxes().size(), 2u);
    const std::string box = s.Boxes()[0].text.ToUtf8();
    const std::string folder = dir / "card";
    EXPECT_EQ(box.rfind("Create output file\n failed with error 5: The folder " + folder + " lies on the sectors this dump copies (DSK1: sectors " +
                            std::to_string(c.mode.start) + " to " + std::to_string(c.mode.start + c.mode.count - 1) + ")",
                        0),
              0u)
        << box;
    EXPECT_NE(box.find("with --dest"), std::string::npos) << box;
    EXPECT_EQ(s.Boxes()[1].text, CString(u"Done with errors.\nResulting file may be compromised!"));
    EXPECT_TRUE(Files(dir / "card").empty()) << "nothing was written";
    EXPECT_EQ(s.sim.Calls("WriteFile").size(), 0u);
  }
}

// Pieces are numbered in as many digits as the range needs at the piece size, chosen before the first:
// three for up to 1000 pieces, as earlier sets were named, four beyond. Their names sort in the shell's
// order, so that `cat IMAGE.*` is the image. An earlier set's files of the same name in any other digits
// or form go when, and only when, the new set takes its names.
TEST(OutputLayer, PieceNamesHaveTheDigitsTheRangeNeedsAndEarlierSetsGoOnlyWithTheNewOne) {
  const struct {
    const char* what;
    DWORD sectors;  // of the card, copied whole in pieces of one sector
    const char* first;
    const char* last;
    std::vector<std::string> earlierFiles;  // suffixes after the image's name
    std::uint64_t earlierPieces;            // and an earlier set's pieces as they were always named
    bool failWrite;                         // the 5th write fails: the earlier set stays as it was
  } cases[] = {
      {"768 pieces keep three digits", 0x300, ".000", ".767", {"", ".zst", ".json", ".zst.000"}, 770, false},
      {"1024 pieces take four", 0x400, ".0000", ".1023", {"", ".zst.000"}, 1002, false},
      {"a failed dump of 1024 pieces leaves every earlier file", 0x400, ".0000", ".1023", {"", ".json", ".zst.000"}, 5,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    SimDevice device = SmallCard(dir);
    device.stores[0].sectors = c.sectors;
    const std::string name = FullImageName(u"DSK1", std::uint64_t{c.sectors} * 512).ToUtf8();
    const std::string folder = dir / "card";
    std::vector<std::string> earlier = c.earlierFiles;
    for (std::uint64_t i = 0; i < c.earlierPieces; ++i) earlier.push_back(PieceName("", i));  // ".000", ..., ".1001"
    for (const std::string& suffix : earlier) std::ofstream(folder + "/" + name + suffix) << "earlier " << suffix;
    if (c.failWrite) device.faults = {{FaultOp::WriteFile, 5, ERROR_WRITE_FAULT}};
    Session s(device);
    OutputOptions options = SimOptions(s.sim);
    options.form.splitBytes = 512;
    OutputServices output(s.sim, options);
    s.layer = &output;
    s.Run([&](HeadlessUser& user) { SaveFrom(user, 0, IDC_RADIO_FULL, 0); });
    std::vector<std::string> files = Files(folder);
    if (c.failWrite) {
      EXPECT_EQ(BoxTexts(s).back(), CString(u"Done with errors.\nResulting file may be compromised!"));
      for (const std::string& suffix : earlier) {
        EXPECT_EQ(ReadFileBytes(folder + "/" + name + suffix), "earlier " + suffix) << suffix;
      }
      for (const std::string& file : files) {
        const bool wasThere = std::find_if(earlier.begin(), earlier.end(), [&](const std::string& suffix) {
                                return file == name + suffix;
                              }) != earlier.end();
        EXPECT_TRUE(wasThere || file.find(".part") != std::string::npos) << file;
      }
      continue;
    }
    ASSERT_EQ(BoxTexts(s), std::vector<CString>{u"Done"});
    ASSERT_EQ(files.size(), std::size_t{c.sectors} + 2) << "the pieces, the checksum file and the report, nothing earlier";
    // Files() sorts by name as the shell sorts IMAGE.*: the pieces first, in their order.
    EXPECT_EQ(files.front(), name + c.first);
    EXPECT_EQ(files[c.sectors - 1], name + c.last);
    EXPECT_EQ(files[c.sectors], name + ".json");
    std::string joined;
    for (DWORD i = 0; i < c.sectors; ++i) {
      EXPECT_EQ(files[i].size(), name.size() + std::strlen(c.first)) << files[i];
      joined += ReadFileBytes(folder + "/" + files[i]);
    }
    EXPECT_TRUE(joined == StoreBytes(device, 0, 0, c.sectors)) << "cat IMAGE.* is the image";
    // verify and restore read the set in either digits.
    ImageFiles found;
    std::string error;
    ASSERT_TRUE(FindImageFiles(folder + "/" + name, found, error)) << error;
    EXPECT_EQ(found.kind, ImageFormKind::Split);
    EXPECT_EQ(found.files.size(), std::size_t{c.sectors});
    ASSERT_TRUE(FindImageFiles(folder + "/" + name + c.last, found, error)) << error;
    EXPECT_EQ(found.files.size(), std::size_t{c.sectors}) << "a piece's name stands for its set";
  }
}
