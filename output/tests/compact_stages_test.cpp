// The output layer's forms around the simulated device: holes for zeros, pieces, zstd, gathered writes,
// and a destination that fills up in the middle of the pieces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "front/output_hooks.h"
#include "output/checksum_line.h"
#include "output/output_services.h"
#include "output/sha256.h"
#include "output/zstd_decoder.h"
#include "tests/session.h"

namespace {

namespace fs = std::filesystem;

constexpr DWORD kSectors = 0x300;  // 384 KiB: three blocks of 128 KiB

// A card whose contents come from an image file: random data in a few runs, zeros elsewhere and at the end.
// One partition of 0x181 sectors from sector 0x100 (an odd count: 512-byte blocks).
SimDevice ZeroRunCard(const TempDir& dir, std::optional<std::uint64_t> freeBytes = std::nullopt) {
  std::string bytes(kSectors * 512, '\0');
  std::mt19937 rng(7);
  for (auto [from, to] : {std::pair{0x1, 0x10}, {0x48, 0x50}, {0x100, 0x1C0}}) {
    for (std::size_t i = from * 512u; i < to * 512u; ++i) bytes[i] = static_cast<char>(rng() | 1);
  }
  // Sector 0: a boot record whose one entry is the partition at sector 0x100.
  const unsigned char entry[16] = {0, 0, 0, 0, 0x0B, 0, 0, 0, 0x00, 0x01, 0, 0, 0x81, 0x01, 0, 0};
  std::copy(entry, entry + 16, bytes.begin() + 446);
  bytes[510] = '\x55';
  bytes[511] = '\xAA';
  std::ofstream(dir / "card.img", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  SimDevice d;
  SimStore card = MakeStore(u"DSK1:", u"SDMemory", kSectors);
  card.image = dir / "card.img";
  card.partitions = {{u"Part00", u"FATFS", 0x0B, 0x181}};
  d.stores = {card};
  d.registry = {{u"SDMemory", CString(u"Storage Card")}};
  fs::create_directories(dir / "out");
  d.folders[u"Storage Card"] = {dir / "out", std::nullopt, freeBytes};
  return d;
}

// The image's files in a folder: its checksum file and report left aside.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string ext = e.path().extension().string();
    if (ext != ".json" && ext != ".sha256") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Unzstd(const std::string& compressed) {
  ZstdDecoder d;
  std::string out;
  EXPECT_TRUE(d.Feed(reinterpret_cast<const std::uint8_t*>(compressed.data()), compressed.size(),
                     [&](const std::uint8_t* p, std::size_t n) {
                       out.append(reinterpret_cast<const char*>(p), n);
                       return true;
                     }));
  EXPECT_TRUE(d.Complete());
  return out;
}

struct DumpRun {
  std::vector<RecordedBox> boxes;
  OutputResult result;
  std::size_t writes = 0, seeks = 0;
};

DumpRun Dump(const SimDevice& device, const OutputForm& form, int mode = IDC_RADIO_FULL) {
  Session s(device);
  OutputOptions options;
  options.form = form;
  AddBackendHooks(s.sim, options);
  OutputServices output(s.sim, options);
  s.layer = &output;
  s.Run([&](HeadlessUser& user) { SaveFrom(user, 0, mode, mode == IDC_RADIO_PART ? 0 : -1); });
  EXPECT_EQ(s.sim.OpenHandles(), 0u);
  return {s.Boxes(), output.Result(), s.sim.Calls("WriteFile").size(), s.sim.Calls("SetFilePointerEx").size()};
}

// Beside a finished image: IMAGE.sha256 names each of its files with its SHA-256, so that sha256sum -c
// passes in the folder, and the report names the files, the form and the bytes allocated.
void ExpectChecksumsAndReport(const std::string& folder, const std::string& image,
                              const std::vector<std::string>& files, const std::string& form) {
  std::string lines;
  for (const std::string& f : files) lines += ChecksumLine(Sha256Hex(ReadFileBytes(folder + "/" + f)), f);
  EXPECT_EQ(ReadFileBytes(folder + "/" + image + ".sha256"), lines);
  EXPECT_EQ(std::system(("cd '" + folder + "' && sha256sum --quiet -c '" + image + ".sha256'").c_str()), 0);
  const auto report = nlohmann::json::parse(ReadFileBytes(folder + "/" + image + ".json"));
  EXPECT_EQ(report["form"], form);
  ASSERT_EQ(report["files"].size(), files.size());
  std::uint64_t allocated = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(report["files"][i]["name"], files[i]);
    EXPECT_EQ(report["files"][i]["bytes"], fs::file_size(folder + "/" + files[i]));
    ASSERT_TRUE(report["files"][i]["allocatedBytes"].is_number_unsigned());
    allocated += report["files"][i]["allocatedBytes"].get<std::uint64_t>();
  }
  EXPECT_EQ(report["allocatedBytes"], allocated);
  EXPECT_EQ(report["byteCount"], kSectors * 512) << "the copied sectors, whatever the form";
}

FolderLimits Limits(std::uint64_t maxFile, bool holes) {
  FolderLimits l;
  l.maxFileBytes = maxFile;
  l.holes = holes;
  return l;
}

}  // namespace

TEST(CompactStages, EveryFormReadsBackAsTheStoresBytes) {
  const std::string image = "DSK1_0_393216.img";
  struct Case {
    const char* name;
    OutputForm form;
    std::vector<std::string> files;  // what the folder holds afterwards
    bool holes;                      // runs of zeros were skipped
    const char* reportForm;
  };
  OutputForm never;
  never.sparse = false;
  OutputForm split;
  split.splitBytes = 100000;
  OutputForm fat;  // a file system whose files hold 150000 bytes at most, without holes
  fat.limits = [](const std::string&) { return Limits(150000, false); };
  OutputForm roomy;
  roomy.limits = [](const std::string&) { return Limits(kSectors * 512, true); };
  OutputForm splitOnFat = fat;
  splitOnFat.splitBytes = 1 << 20;  // larger than a file may be: cut to the file system's limit
  OutputForm zstd;
  zstd.zstdLevel = 3;
  zstd.zstdWorkers = 2;
  OutputForm zstdSplit = zstd;
  zstdSplit.splitBytes = 4096;
  const Case cases[] = {
      {"sparse by default", {}, {image}, true, "sparse"},
      {"--sparse never", never, {image}, false, "raw"},
      {"--split 100000: pieces even where one file would do", split,
       {image + ".000", image + ".001", image + ".002", image + ".003"}, true, "sparse+split"},
      {"a FAT-like folder: pieces at its limit, zeros written", fat, {image + ".000", image + ".001", image + ".002"},
       false, "split"},
      {"a folder that holds the image: one file", roomy, {image}, true, "sparse"},
      {"--split beyond the folder's limit", splitOnFat, {image + ".000", image + ".001", image + ".002"}, false, "split"},
      {"--compress zstd", zstd, {image + ".zst"}, false, "compressed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const SimDevice device = ZeroRunCard(dir);
    const DumpRun run = Dump(device, c.form);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, CString(u"Done"));
    EXPECT_TRUE(run.result.finished);
    EXPECT_EQ(FilesIn(dir / "out"), c.files) << "no .part file is left";
    EXPECT_EQ(run.seeks != 0, c.holes);
    ASSERT_EQ(run.result.files.size(), c.files.size());
    std::string joined;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const std::string bytes = ReadFileBytes(dir / "out/" + c.files[i]);
      EXPECT_EQ(run.result.files[i].name, CString::FromUtf8("\\Storage Card\\" + c.files[i]));
      EXPECT_EQ(run.result.files[i].bytes, bytes.size());
      joined += bytes;
    }
    if (c.form.zstdLevel) joined = Unzstd(joined);
    EXPECT_TRUE(joined == StoreBytes(device, 0, 0, kSectors));
    ASSERT_NO_FATAL_FAILURE(ExpectChecksumsAndReport(dir / "out", image, c.files, c.reportForm));
  }
  // A compressed image cut into pieces: the pieces together are one zstd stream.
  TempDir dir;
  const SimDevice device = ZeroRunCard(dir);
  const DumpRun run = Dump(device, zstdSplit);
  ASSERT_GT(run.result.files.size(), 1u);
  std::string joined;
  std::vector<std::string> names;
  for (const ImageFilePart& f : run.result.files) {
    EXPECT_EQ(f.name.ToUtf8().rfind("\\Storage Card\\" + image + ".zst.", 0), 0u) << f.name.ToUtf8();
    names.push_back(f.name.ToUtf8().substr(14));
    joined += ReadFileBytes(dir / "out/" + names.back());
  }
  EXPECT_TRUE(Unzstd(joined) == StoreBytes(device, 0, 0, kSectors));
  ASSERT_NO_FATAL_FAILURE(ExpectChecksumsAndReport(dir / "out", image, names, "compressed+split"));
}

TEST(CompactStages, SmallBlocksReachTheFileInLargeWrites) {
  TempDir dir;
  const SimDevice device = ZeroRunCard(dir);
  const DumpRun run = Dump(device, {}, IDC_RADIO_PART);  // 0x181 sectors: 385 blocks of 512 bytes
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].text, CString(u"Done"));
  EXPECT_LE(run.writes, 10u) << "385 blocks, written as a few large data runs";
  EXPECT_TRUE(ReadFileBytes(dir / "out/DSK1_Part00_0_197120.img") == StoreBytes(device, 0, 0x100, 0x181));
}

TEST(CompactStages, AFolderThatFillsUpAmidThePiecesKeepsThemAsPartFiles) {
  // The partition's 512-byte blocks are gathered: the write that meets the full folder is then the one
  // the final flush makes, and the dialog names that operation.
  struct Case {
    const char* name;
    std::size_t gatherBytes;
    const char16_t* box;
  } cases[] = {
      {"blocks written as they come", 0, u"WriteFile failed with error 112: There is not enough space on the disk."},
      {"blocks gathered", 8 << 20, u"FlushFileBuffers failed with error 112: There is not enough space on the disk."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const SimDevice device = ZeroRunCard(dir, 150000);
    OutputForm form;
    form.sparse = false;
    form.splitBytes = 100000;
    form.gatherBytes = c.gatherBytes;
    const DumpRun run = Dump(device, form, IDC_RADIO_PART);  // no free-space check in Partition mode
    ASSERT_EQ(run.boxes.size(), 2u) << run.boxes[0].text.ToUtf8();
    EXPECT_EQ(run.boxes[0].text, CString(c.box));
    EXPECT_FALSE(run.result.finished);
    const std::string image = "DSK1_Part00_0_197120.img";
    EXPECT_EQ(FilesIn(dir / "out"), (std::vector<std::string>{image + ".000.part", image + ".001.part"}));
    const std::string kept =
        ReadFileBytes(dir / "out/" + image + ".000.part") + ReadFileBytes(dir / "out/" + image + ".001.part");
    EXPECT_EQ(kept.size(), 150000u) << "everything the folder had room for";
    EXPECT_TRUE(kept == StoreBytes(device, 0, 0x100, 0x181).substr(0, kept.size()));
  }
}
