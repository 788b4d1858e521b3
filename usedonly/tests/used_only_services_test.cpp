// The used-only layer around the simulated device, driven through the dialog as a user does: a FAT16
// partition whose free clusters hold stale bytes is copied with those clusters as zeros, never read, and
// a block map whose ranges are what was read; a dirty volume is copied whole.
#include "usedonly/used_only_services.h"

#include <gtest/gtest.h>

#include <fstream>

#include "output/output_services.h"
#include "output/sha256.h"
#include "platform/sim/sim_services.h"
#include "tests/host_fixture.h"
#include "blockmap/block_map_text.h"
#include "usedonly/tests/fat_volume.h"

namespace {

constexpr std::uint64_t kPartStart = 2048;  // sectors
constexpr std::uint32_t kClusters = 20000;  // FAT16, 512-byte clusters

struct Disk {
  std::string path;
  std::string bytes;
  FatVolume volume;
  std::uint64_t partSectors = 0;
};

// A store: a boot record with one FAT16 partition from sector 2048; clusters 2-100 and 5000-5100 used and
// full of 'U'; every other cluster holds stale 'F' bytes of deleted files.
Disk MakeDisk(const TempDir& dir, bool dirty) {
  Disk d;
  d.volume = MakeFat({kClusters, 1, 2, false});
  FatVolume& v = d.volume;
  v.SetUsed(2, 99);
  v.SetUsed(5000, 101);
  if (dirty) v.disk.Byte(0x25) |= 1;
  d.partSectors = v.disk.bytes / 512;
  d.bytes.assign((kPartStart + d.partSectors + 100) * 512, '\0');
  const std::uint64_t base = kPartStart * 512;
  for (std::uint32_t c = 2; c < kClusters + 2; ++c) {
    const bool used = (c >= 2 && c <= 100) || (c >= 5000 && c <= 5100);
    std::fill_n(d.bytes.begin() + static_cast<std::ptrdiff_t>(base + v.dataStart + (c - 2) * 512), 512, used ? 'U' : 'F');
  }
  for (const auto& [at, piece] : v.disk.pieces) std::copy(piece.begin(), piece.end(), d.bytes.begin() + static_cast<std::ptrdiff_t>(base + at));
  BYTE* mbr = reinterpret_cast<BYTE*>(d.bytes.data());
  WriteBootEntry(mbr, 0, {0x06, static_cast<DWORD>(kPartStart), static_cast<DWORD>(d.partSectors)});
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  d.path = dir / "disk.img";
  std::ofstream(d.path, std::ios::binary).write(d.bytes.data(), static_cast<std::streamsize>(d.bytes.size()));
  return d;
}

SimDevice Device(const TempDir& dir, const Disk& disk) {
  SimDevice d = NandAndCard(dir);
  d.stores[0].image = disk.path;
  d.stores[0].sectors = disk.bytes.size() / 512;
  d.stores[0].partitions = {{u"Part00", u"FAT", 0x06, static_cast<DWORD>(disk.partSectors)}};
  return d;
}

struct Copy {
  std::vector<CString> boxes;
  std::string image;
  std::string map;
  UsedOnlyResult result;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;  // sectors the device was asked for
};

Copy Dump(const SimDevice& device, const std::vector<UserStep>& steps, const std::string& name,
          UsedOnlyOptions options = {}) {
  Session s(device);
  UsedOnlyServices layer(s.sim, std::move(options));
  s.layer = &layer;
  s.Run(DumpScript(u"DSK1:", steps));
  Copy c;
  for (const RecordedBox& b : s.Boxes()) c.boxes.push_back(b.text);
  c.image = ReadFileBytes(s.sim.RealPath(u"Storage Card", name));
  c.map = ReadFileBytes(s.sim.RealPath(u"Storage Card", name + ".bmap"));
  c.result = layer.Result();
  for (const SimCall& call : s.sim.Calls("IOCTL_DISK_READ")) {
    unsigned long long start = 0, count = 0;
    std::sscanf(call.args.c_str(), "start=%llu count=%llu", &start, &count);
    c.reads.push_back({start, count});
  }
  EXPECT_EQ(s.sim.OpenHandles(), 0u);
  return c;
}

std::string PartName(const Disk& d) {
  return "DSK1_Part00_0_" + std::to_string(d.partSectors * 512) + ".img";
}

}  // namespace

TEST(UsedOnly, FreeClustersAreZerosNeverReadAndTheMapSaysWhatWasRead) {
  TempDir dir;
  const Disk disk = MakeDisk(dir, false);
  const Copy c = Dump(Device(dir, disk), PartitionSteps(0), PartName(disk));
  ASSERT_EQ(c.boxes, std::vector<CString>{CString(u"Done")});
  const std::string store = disk.bytes.substr(kPartStart * 512, disk.partSectors * 512);
  ASSERT_EQ(c.image.size(), store.size());

  // Every used cluster and the volume's own structures are the store's bytes; no stale byte is left, and
  // most of the free clusters were skipped.
  const FatVolume& v = disk.volume;
  EXPECT_EQ(c.image.compare(0, v.dataStart, store, 0, v.dataStart), 0) << "boot sector, FATs, root differ";
  std::uint64_t zeroClusters = 0;
  for (std::uint32_t cl = 2; cl < kClusters + 2; ++cl) {
    const std::uint64_t at = v.dataStart + (cl - 2) * 512;
    const std::string got = c.image.substr(at, 512);
    if (store[at] == 'U') {
      ASSERT_EQ(got, store.substr(at, 512)) << "used cluster " << cl;
    } else if (got == std::string(512, '\0')) {
      ++zeroClusters;
    } else {
      ASSERT_EQ(got, store.substr(at, 512)) << "free cluster " << cl << " is neither read nor zeros";
    }
  }
  EXPECT_GT(zeroClusters, kClusters * 9 / 10);

  // The device was never asked for a skipped page.
  const UsedOnlyResult& r = c.result;
  ASSERT_EQ(r.plan.partitions.size(), 1u);
  EXPECT_EQ(r.plan.table, "mbr");
  EXPECT_EQ(r.plan.partitions[0].allocation.fileSystem, "fat16");
  ASSERT_FALSE(r.plan.skips.empty());
  for (const auto& [start, count] : c.reads) {
    for (const ByteRange& skip : r.plan.skips) {
      EXPECT_FALSE(start * 512 < skip.offset + skip.length && skip.offset < (start + count) * 512)
          << "sectors " << start << "+" << count << " are in a skipped run";
    }
  }
  EXPECT_EQ(r.readBytes + r.skippedBytes, store.size());
  EXPECT_LE(r.skippedBytes, zeroClusters * 512);

  // The FATs, which the plan read, are not asked of the device again by the copy: the sectors from the
  // first FAT to the data (the FATs, the root directory) are asked once each, but for a sector where a
  // short read starts early so that it is not taken for the next of a run.
  const std::uint64_t fatFirst = kPartStart + v.fatAt[0] / 512, fatEnd = kPartStart + v.dataStart / 512;
  std::uint64_t asked = 0;
  for (const auto& [start, count] : c.reads) {
    const std::uint64_t from = std::max(start, fatFirst), to = std::min(start + count, fatEnd);
    if (from < to) asked += to - from;
  }
  EXPECT_LT(asked, (fatEnd - fatFirst) * 11 / 10);

  // The map: bmaptool's format, its ranges hashed as the image holds them, every unmapped block zeros.
  BlockMapFile file;
  std::string error;
  ASSERT_TRUE(ParseBlockMap(c.map, file, error)) << error;
  const std::uint64_t size = file.imageBytes;
  const std::vector<MappedRange>& ranges = file.ranges;
  EXPECT_EQ(size, c.image.size());
  std::uint64_t next = 0;
  for (const MappedRange& m : ranges) {
    const std::uint64_t from = m.first * 4096, to = std::min<std::uint64_t>((m.last + 1) * 4096, size);
    EXPECT_EQ(Sha256Hex(c.image.substr(from, to - from)), m.sha256) << "range " << m.first << "-" << m.last;
    for (std::uint64_t b = next; b < m.first; ++b) {
      ASSERT_EQ(c.image.substr(b * 4096, 4096), std::string(4096, '\0')) << "unmapped block " << b;
    }
    next = m.last + 1;
  }
}

// A reading thread with services of its own reads the next planned ranges while the copy writes the block
// before them: the image and its map are the bytes a copy without it makes, and the copy's own services
// are asked for few of them. Where the thread's reads fail, the copy reads those bytes itself.
TEST(UsedOnly, AReadingThreadReadsAheadAndTheImageIsTheSameWhateverItReads) {
  const auto sectorsAsked = [](const Copy& c) {
    std::uint64_t n = 0;
    for (const auto& [start, count] : c.reads) n += count;
    return n;
  };
  TempDir aloneDir;
  const Disk aloneDisk = MakeDisk(aloneDir, false);
  const Copy alone = Dump(Device(aloneDir, aloneDisk), PartitionSteps(0), PartName(aloneDisk));
  ASSERT_EQ(alone.boxes, std::vector<CString>{CString(u"Done")});
  struct Case {
    const char* name;
    bool failing;
  } cases[] = {{"the thread reads", false}, {"every read of the thread fails", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Disk disk = MakeDisk(dir, false);
    const SimDevice device = Device(dir, disk);
    UsedOnlyOptions options;
    options.prefetchServices = [device, failing = c.failing] {
      SimDevice own = device;
      if (failing) own.faults = {{FaultOp::IoctlDiskRead, 1, ERROR_IO_DEVICE, true}};
      return std::make_unique<SimServices>(std::move(own));
    };
    const Copy copy = Dump(device, PartitionSteps(0), PartName(disk), std::move(options));
    ASSERT_EQ(copy.boxes, std::vector<CString>{CString(u"Done")});
    EXPECT_TRUE(copy.image == alone.image) << "the image differs from the one made without the thread";
    EXPECT_EQ(copy.map, alone.map);
    EXPECT_EQ(copy.result.readBytes, alone.result.readBytes);
    if (c.failing) {
      EXPECT_GE(sectorsAsked(copy), sectorsAsked(alone)) << "the copy read what the thread could not";
    } else {
      EXPECT_LT(sectorsAsked(copy) * 2, sectorsAsked(alone)) << "the thread read most of the used runs";
    }
  }
}

TEST(UsedOnly, ADirtyVolumeIsCopiedWholeAndSaysWhy) {
  TempDir dir;
  const Disk disk = MakeDisk(dir, true);
  const std::string name = "DSK1_0_" + std::to_string(disk.bytes.size()) + ".img";
  const Copy c = Dump(Device(dir, disk), kFullSteps, name);
  ASSERT_EQ(c.boxes, std::vector<CString>{CString(u"Done")});
  EXPECT_TRUE(c.image == disk.bytes) << "the whole store, stale bytes and all";
  EXPECT_EQ(c.result.skippedBytes, 0u);
  ASSERT_EQ(c.result.plan.partitions.size(), 1u);
  EXPECT_NE(c.result.plan.partitions[0].allocation.wholeReason.find("dirty"), std::string::npos);
}

TEST(UsedOnly, AFailedReadOfAUsedRunFailsTheCopyAsTheMediumSaysAndWritesNoMap) {
  TempDir dir;
  const Disk disk = MakeDisk(dir, false);
  SimDevice device = Device(dir, disk);
  // A sector of cluster 50, used.
  const std::uint64_t bad = kPartStart + disk.volume.dataStart / 512 + 48;
  device.stores[0].badSectors = {{bad, 1, std::nullopt}};
  const Copy c = Dump(device, PartitionSteps(0), PartName(disk));
  ASSERT_EQ(c.boxes.size(), 2u);
  EXPECT_NE(c.boxes[0].ToUtf8().find("IOCTL_DISK_READ"), std::string::npos) << c.boxes[0].ToUtf8();
  EXPECT_EQ(c.boxes[1], CString(u"Done with errors.\nResulting file may be compromised!"));
  EXPECT_TRUE(c.map.empty());
}

namespace {

// Above the layer, where the dialog's writes pass: what the layer says it has read and has still to read
// when each block of the image is handed on.
class ReadProbe : public ForwardingServices {
 public:
  ReadProbe(UsedOnlyServices& layer, std::uint64_t imageBytes)
      // The layer as the services it is: as a ForwardingServices it would pick the copy constructor.
      : ForwardingServices(static_cast<StorageServices&>(layer)), m_layer(layer), m_imageBytes(imageBytes) {}
  BOOL WriteFile(HANDLE f, const void* b, DWORD l, DWORD* w) override {
    seen.push_back({m_layer.Result().readBytes, m_layer.BytesToRead(m_imageBytes)});
    return Inner().WriteFile(f, b, l, w);
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;  // read so far, still to read

 private:
  UsedOnlyServices& m_layer;
  std::uint64_t m_imageBytes;
};

}  // namespace

// The time left on the progress line comes from the bytes still to read: at every block of the copy, what
// was read and what is still to read add up to what the whole copy reads, and the bytes still to read
// fall only where the copy reads, never across the skipped clusters.
TEST(UsedOnly, BytesStillToReadAddUpToWhatTheCopyReads) {
  TempDir dir;
  const Disk disk = MakeDisk(dir, false);
  Session s(Device(dir, disk));
  UsedOnlyServices layer(s.sim);
  ReadProbe probe(layer, disk.partSectors * 512);
  s.layer = &probe;
  s.Run(DumpScript(u"DSK1:", PartitionSteps(0)));
  ASSERT_EQ(s.Boxes().size(), 1u);
  const UsedOnlyResult& r = layer.Result();
  ASSERT_GT(r.skippedBytes, r.readBytes) << "the fixture skips most of the partition " << s.Boxes()[0].text.ToUtf8() << " " << probe.seen.size() << " " << r.imageBytes << " " << r.active << " " << s.sim.Calls("IOCTL_DISK_READ").size();
  ASSERT_GT(probe.seen.size(), 2u);
  for (std::size_t i = 0; i < probe.seen.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    EXPECT_EQ(probe.seen[i].first + probe.seen[i].second, r.readBytes);
  }
  EXPECT_LT(probe.seen.back().second, r.readBytes);
  // With no image being copied, every byte of a range is still to be read.
  EXPECT_EQ(layer.BytesToRead(disk.partSectors * 512), disk.partSectors * 512);
}

// The output layer below learns the image's range from the copy's reads: its report names the range's
// first sector and sector size, and the read that failed, whether the plan skips anything or nothing
// (a dirty volume is read whole through the same handle).
TEST(UsedOnly, TheReportBelowNamesTheRangeAndTheFailedReadWhetherAnythingIsSkippedOrNot) {
  struct Case {
    const char* name;
    bool dirty;
    bool badSector;  // a sector of a used cluster cannot be read
  } cases[] = {
      {"free clusters skipped", false, false},
      {"a dirty volume, read whole", true, false},
      {"free clusters skipped, a used sector unreadable", false, true},
      {"a dirty volume, read whole, a sector unreadable", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Disk disk = MakeDisk(dir, c.dirty);
    SimDevice device = Device(dir, disk);
    if (c.badSector) device.stores[0].badSectors = {{kPartStart + disk.volume.dataStart / 512 + 48, 1, std::nullopt}};
    Session s(device);
    OutputOptions options;
    options.version = "test";
    options.userPath = [&s](const CString& name) { return s.sim.RealPath(name); };
    options.sameFile = [&s](const CString& source, const CString& image) { return s.sim.IsSource(source, image); };
    OutputServices output(s.sim, options);
    UsedOnlyServices layer(output);
    s.layer = &layer;
    s.Run(DumpScript(u"DSK1:", PartitionSteps(0)));
    ASSERT_FALSE(s.Boxes().empty());
    EXPECT_EQ(s.Boxes().back().text == CString(u"Done"), !c.badSector) << s.Boxes().back().text.ToUtf8();
    EXPECT_EQ(layer.Result().skippedBytes > 0, !c.dirty && !c.badSector);
    const ImageReport& report = output.Result().report;
    EXPECT_EQ(report.firstSector, kPartStart);
    EXPECT_EQ(report.sectorSize, 512u);
    EXPECT_EQ(report.failedOperation, c.badSector ? "IOCTL_DISK_READ" : "");
    EXPECT_EQ(s.sim.OpenHandles(), 0u);
  }
}
