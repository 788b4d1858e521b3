// The rescue on a real failing block device (tests/failing_disk.h): the kernel's own I/O errors through
// a loop device, compared with what GNU ddrescue makes of the same device, then healed and resumed.
#include <gtest/gtest.h>

#include <filesystem>

#include "front/real_paths.h"
#include "output/output_services.h"
#include "output/sha256.h"
#include "rescue/map_file_io.h"
#include "rescue/mapfile_text.h"
#include "rescue/in_place_writes.h"
#include "rescue/rescue_services.h"
#include "tests/failing_disk.h"
#include "tests/host_fixture.h"

namespace {

constexpr std::uint64_t kSectors = 32768;  // 16 MiB: two blocks of 8 MiB
// Bad ranges away from the device's first and last sectors, which the kernel and udev read on attach.
const std::vector<std::string> kBad = {"1000+8", "5000+64", "9000+1:1", "20000+3", "30000+16"};
const std::vector<SectorRun> kUnreadable = {{1000, 8}, {5000, 64}, {20000, 3}, {30000, 16}};  // the flaky one reads

#define FAILING_DISK_OR_SKIP(disk)                                    \
  do {                                                                \
    const std::string why = WhyNoFailingDisk();                       \
    if (!why.empty()) GTEST_SKIP() << why;                            \
    if (!(disk).Error().empty()) GTEST_SKIP() << "the kernel did not go along: " << (disk).Error(); \
  } while (0)

struct Dump {
  std::vector<CString> boxes;
  RescueResult result;
  std::string digest;             // the image's SHA-256, as its set reports it
  std::uint64_t hashedAhead = 0;  // its first bytes, hashed by the rescue as it wrote them
};

// A rescue dump of the whole failing disk into `dest`; the disk's read log then holds the copy's reads only.
Dump RescueDump(const TempDir& dir, const FailingDisk& disk, const std::string& dest) {
  std::string error;
  auto host = HostServices::Create(ImagesOnly(dir, {disk.Node()}, {dest}), error);
  EXPECT_TRUE(host) << error;
  if (!host) return {};
  disk.ForgetReads();
  RescueOptions options;
  options.retries = 1;
  options.realPath = RealPaths(*host);
  // As the front end stacks it: the map is a file of the image's set, under its working name until the set
  // takes its names.
  options.mapName = [](const CString& image) { return OutputServices::PartName(image + u".map"); };
  // The image's hash goes on from the rescue's hash of what it wrote, as the front end stacks it.
  options.hashAhead = true;
  Dump dump;
  OutputOptions sidecars;
  sidecars.sidecars = {".map"};
  sidecars.knownSidecars = {".map"};
  RescueServices* rescued = nullptr;
  sidecars.hashedPrefix = [&rescued, &dump](const CString& image) {
    HashedPrefix prefix = rescued ? rescued->TakeHashedPrefix(image) : HashedPrefix{};
    dump.hashedAhead = prefix.bytes;
    return prefix;
  };
  InPlaceWriteServices inPlace(*host, [&rescued](const CString& name) { return rescued && rescued->HoldsWrites(name); });
  OutputServices output(inPlace, sidecars);
  RescueServices rescue(output, options);
  rescued = &rescue;
  AnySession session;
  session.Run(rescue, DumpScript(u"img0", kFullSteps));
  EXPECT_EQ(host->OpenHandles(), 0u);
  dump.boxes = session.BoxTexts();
  dump.result = rescue.Result();
  dump.digest = output.Result().report.sha256;
  return dump;
}

// The digest the image's set reports is the SHA-256 of the image's bytes, however much of it the rescue
// hashed as it wrote it; that is at most the bytes before the first sector it could not read.
void ExpectDigestOfImage(const Dump& dump, const std::string& image, std::uint64_t firstBadSector) {
  EXPECT_EQ(dump.digest, Sha256Hex(ReadFileBytes(image)));
  EXPECT_LE(dump.hashedAhead, firstBadSector * 512);
}

std::vector<std::string> BadSectors(const std::string& map) {
  const Output out = Shell("ddrescuelog -b512 --list-blocks=- " + Quote(map));
  EXPECT_EQ(out.status, 0) << out.text;
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = out.text.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(out.text.substr(at, nl - at));
  return lines;
}

// The image equals the source but for zeros in exactly `zeros`.
void ExpectRescued(const std::string& source, const std::string& image, const std::vector<SectorRun>& zeros) {
  std::string want = ReadFileBytes(source);
  for (const SectorRun& r : zeros) std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(r.first * 512), r.count * 512, '\0');
  const std::string got = ReadFileBytes(image);
  ASSERT_EQ(got.size(), want.size()) << image;
  for (std::uint64_t s = 0; s < kSectors; ++s) ASSERT_EQ(got.compare(s * 512, 512, want, s * 512, 512), 0) << "sector " << s;
}

// The source image a failing disk serves (`dir`/source.img, a disk image of kSectors), with the folders
// the tests use beside it: dest for the image, a for the first failing disk's mount.
std::string SourceWithFolders(const TempDir& dir) {
  const std::string source = dir / "source.img";
  WriteDiskImage(source, kSectors, {});
  std::filesystem::create_directories(dir / "dest");
  std::filesystem::create_directories(dir / "a");
  return source;
}

TEST(RescueFailingDisk, CopiesWhatReadsMapsExactlyTheBadSectorsAsDdrescueDoesThenResumesWhenHealed) {
  TempDir dir;
  const std::string source = SourceWithFolders(dir);
  FailingDisk disk(source, kBad, dir / "a");
  FAILING_DISK_OR_SKIP(disk);

  const Dump first = RescueDump(dir, disk, dir / "dest");
  const std::string image = dir / "dest/img0_0_16777216.img";
  const std::string map = image + ".map";
  ASSERT_EQ(first.boxes.size(), 2u);
  EXPECT_EQ(first.boxes[0], CString::FromUtf8("FlushFileBuffers failed with error 23: 91 sectors in 4 ranges could not be "
                                              "read and were filled with zeros. The map of the copy is " + map));
  EXPECT_EQ(first.boxes[1], u"Done with errors.\nResulting file may be compromised!");
  EXPECT_EQ(first.result.unreadable, kUnreadable);
  ASSERT_NO_FATAL_FAILURE(ExpectRescued(source, image, kUnreadable));
  ExpectDigestOfImage(first, image, 1000);
  EXPECT_GT(first.hashedAhead, 0u);

  // GNU ddrescue on a fresh device of the same make: the same image, the same bad sectors in its map.
  if (Shell("command -v ddrescue").status == 0) {
    std::filesystem::create_directories(dir / "b");
    FailingDisk twin(source, kBad, dir / "b");
    ASSERT_TRUE(twin.Error().empty()) << twin.Error();
    const Output dd = Shell("ddrescue -d -r1 -q " + twin.Node() + " " + Quote(dir / "dd.img") + " " +
                                    Quote(dir / "dd.map"));
    ASSERT_EQ(dd.status, 0) << dd.text;
    EXPECT_EQ(BadSectors(map), BadSectors(dir / "dd.map"));
    EXPECT_EQ(ReadFileBytes(dir / "dd.img"), ReadFileBytes(image));
  } else {
    ADD_FAILURE() << "ddrescue is not installed (Debian's gddrescue): scripts/setup installs it";
  }

  // Healed, the same dump again reads from the device only what the map does not mark as copied.
  disk.Heal();
  const Dump second = RescueDump(dir, disk, dir / "dest");
  EXPECT_EQ(second.boxes, std::vector<CString>{u"Done"});
  EXPECT_TRUE(second.result.resumed);
  ASSERT_NO_FATAL_FAILURE(ExpectRescued(source, image, {}));
  // The earlier image's bytes went in first, in order, then the sectors read now.
  ExpectDigestOfImage(second, image, kSectors);
  std::string text, error;
  ASSERT_TRUE(ReadWholeFile(map, text, error)) << error;
  const auto parsed = ParseMapfile(text, error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->map.Blocks(), (std::vector<MapBlock>{{0, kSectors * 512, MapStatus::Finished}}));
  for (const std::string& read : disk.Reads()) {
    const std::uint64_t offset = std::stoull(read);
    if (offset == 0) continue;  // the kernel and udev probe a device's first sectors whenever they like
    const std::uint64_t size = std::stoull(read.substr(read.find(' ') + 1));
    bool onBad = false;
    for (const SectorRun& r : kUnreadable) onBad = onBad || (offset < (r.first + r.count) * 512 && r.first * 512 < offset + size);
    EXPECT_TRUE(onBad) << "read " << read << " touches no sector the map had as bad";
  }
}

// Each shape of failing card, every failing read slowed a little as a dying card's are: the same image
// bytes and the same bad sectors as GNU ddrescue -d -r1 makes of a twin device.
TEST(RescueFailingDisk, EachShapeGivesTheImageAndTheBadSectorsOfDdrescue) {
  if (Shell("command -v ddrescue").status != 0) {
    ADD_FAILURE() << "ddrescue is not installed (Debian's gddrescue): scripts/setup installs it";
    return;
  }
  const struct {
    const char* name;
    std::vector<std::string> bad;
    std::uint64_t firstFailing;  // the first sector a read fails on
    std::uint64_t firstBad;      // the first sector no read gets
  } shapes[] = {
      {"scattered single bad sectors", {"700+1", "3001+1", "3009+1", "9999+1", "12345+1", "20480+1", "31000+1"}, 700, 700},
      {"one large unreadable zone", {"8000+600"}, 8000, 8000},
      {"a flaky area that reads on its second try", {"5000+32:1", "17000+1"}, 5000, 17000},
      {"bad areas at the very start and the very end", {"0+8", "32760+8"}, 0, 0},
      {"no bad sector", {}, kSectors, kSectors},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    TempDir dir;
    const std::string source = SourceWithFolders(dir);
    FailingDisk disk(source, shape.bad, dir / "a", 0.001);
    FAILING_DISK_OR_SKIP(disk);
    const Dump dump = RescueDump(dir, disk, dir / "dest");
    const std::string image = dir / "dest/img0_0_16777216.img";
    ASSERT_EQ(dump.boxes.size(), shape.bad.empty() ? 1u : 2u);
    EXPECT_TRUE(dump.result.complete);
    ExpectDigestOfImage(dump, image, shape.firstBad);
    // Everything the copy read before its first failing read (of 64 KiB) was hashed as it was written.
    EXPECT_GE(dump.hashedAhead, shape.firstFailing / 128 * 128 * 512);

    std::filesystem::create_directories(dir / "b");
    FailingDisk twin(source, shape.bad, dir / "b", 0.001);
    ASSERT_TRUE(twin.Error().empty()) << twin.Error();
    const Output dd = Shell("ddrescue -d -r1 -q " + twin.Node() + " " + Quote(dir / "dd.img") + " " + Quote(dir / "dd.map"));
    ASSERT_EQ(dd.status, 0) << dd.text;
    EXPECT_EQ(BadSectors(image + ".map"), BadSectors(dir / "dd.map"));
    // ddrescue leaves unread sectors at the end out of its file: they are zeros in ours.
    std::string theirs = ReadFileBytes(dir / "dd.img");
    theirs.resize(kSectors * 512, '\0');
    EXPECT_TRUE(ReadFileBytes(image) == theirs) << "the images differ";
    // ddrescuelog reads the map whole and finds no byte left for a phase: each is finished or bad.
    const Output left = Shell("ddrescuelog -b512 --list-blocks='?*/' " + Quote(image + ".map") + " 2>&1");
    EXPECT_EQ(left.status, 0) << left.text;
    EXPECT_EQ(left.text, "");
  }
}

// A store whose sector 0 is bad: listing it (the partition rows come from sector 0) asks the device for
// that sector once, past the cache. Through the cache the kernel's read-ahead failed first, then the page:
// two failing reads, each of which takes long on a dying card.
TEST(RescueFailingDisk, ABadSectorZeroIsAskedForOnceWhenTheStoreIsListed) {
  TempDir dir;
  const std::string source = SourceWithFolders(dir);
  FailingDisk disk(source, {"0+8"}, dir / "a", 0.001);
  FAILING_DISK_OR_SKIP(disk);
  disk.ForgetReads();
  std::string error;
  auto host = HostServices::Create(ImagesOnly(dir, {disk.Node()}, {dir / "dest"}), error);
  ASSERT_TRUE(host) << error;
  std::vector<std::string> sector0;
  for (const std::string& line : disk.Reads()) {
    if (line.rfind("0 ", 0) == 0) sector0.push_back(line);
  }
  EXPECT_EQ(sector0, std::vector<std::string>{"0 512 EIO"});
}

}  // namespace
