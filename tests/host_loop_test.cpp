// The host backend on real kernel objects: image files attached as loop devices with partition nodes,
// an ext4 partition mounted as the destination folder, and a user without permission to open devices
// (these need root and loop devices; elsewhere each says why and skips); and the program's command line
// on this machine as it is.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>
#include <memory>

#include "front/output_hooks.h"
#include "output/output_services.h"
#include "platform/linux/host_folders.h"
#include "tests/host_fixture.h"
#include "tests/host_shell.h"

namespace {

// Attaches and mounts, or skips the test with the kernel's reason.
#define ATTACH_OR_SKIP(sectors)                                                 \
  do {                                                                          \
    const std::string refused = Attach(sectors);                                \
    if (!refused.empty()) GTEST_SKIP() << "the kernel did not go along: " << refused; \
  } while (0)

// A file system mounted on a directory; unmounted again whatever happens.
class Mounted {
 public:
  Mounted(const std::string& device, const std::string& dir) : m_dir(dir) {
    std::filesystem::create_directories(dir);
    const Output out = Shell("mount " + Quote(device) + " " + Quote(dir));
    if (out.status != 0) m_error = "mount: " + out.text;
  }
  ~Mounted() {
    if (m_error.empty() && Shell("umount " + Quote(m_dir)).status != 0) Shell("umount -l " + Quote(m_dir));
  }
  const std::string& Error() const { return m_error; }

 private:
  std::string m_dir;
  std::string m_error;
};


constexpr std::uint64_t kSourceSectors = 16384;  // 8 MiB
const std::vector<BootEntry> kSourceTable = {{0x0C, 63, 2000}, {0x83, 4096, 8192}};

class HostLoop : public ::testing::Test {
 protected:
  // The source and a destination with one ext4 partition of `destSectors`, both attached and the
  // ext4 mounted; the reason when the kernel does not go along (then the test skips), else empty.
  std::string Attach(std::uint64_t destSectors) {
    WriteDiskImage(source, kSourceSectors, kSourceTable);
    WriteDiskImage(dest, 2048 + destSectors, {{0x83, 2048, static_cast<DWORD>(destSectors)}});
    src = std::make_unique<LoopDevice>(source, true);  // read-only: the source cannot be written
    dst = std::make_unique<LoopDevice>(dest, false);
    if (!src->Error().empty() || !dst->Error().empty()) return src->Error() + dst->Error();
    const Output mkfs = Shell("mkfs.ext4 -q -F " + dst->Partition(1));
    if (mkfs.status != 0) return "mkfs.ext4: " + mkfs.text;
    mounted = std::make_unique<Mounted>(dst->Partition(1), mnt);
    return mounted->Error();
  }
  // The host as it sees these two devices only; the root file system's home is left out so that the
  // ext4 partition is the one destination.
  std::unique_ptr<HostServices> Host() {
    HostOptions o;
    o.onlyDevices = {src->Name(), dst->Name()};
    o.home = "";
    std::string error;
    auto host = HostServices::Create(o, error);
    EXPECT_TRUE(host) << error;
    return host;
  }
  void TearDown() override {
    mounted.reset();  // unmount before the devices go
    dst.reset();
    src.reset();
  }

  TempDir dir;
  const std::string source = dir / "src.img";
  const std::string dest = dir / "dst.img";
  const std::string mnt = dir / "mnt";
  std::unique_ptr<LoopDevice> src, dst;
  std::unique_ptr<Mounted> mounted;
};

}  // namespace

TEST_F(HostLoop, ListsLoopDevicesWithPartitionsFileSystemsAndTheMountFolder) {
  SKIP_WITHOUT_LOOPS();
  ATTACH_OR_SKIP(30720);
  auto host = Host();
  ASSERT_TRUE(host);
  ASSERT_EQ(host->Stores().size(), 2u);
  const HostStore& s = host->Stores()[0].kernelName == src->Name() ? host->Stores()[0] : host->Stores()[1];
  const HostStore& d = &s == &host->Stores()[0] ? host->Stores()[1] : host->Stores()[0];
  EXPECT_EQ(s.device, src->Name());
  EXPECT_EQ(s.storeName, "src.img");
  EXPECT_EQ(s.sectors, kSourceSectors);
  EXPECT_EQ(s.bytesPerSector, 512u);
  ASSERT_EQ(s.partitions.size(), 2u);
  EXPECT_EQ(s.partitions[1].name, src->Name() + "p2");
  EXPECT_EQ(s.partitions[1].sectors, 8192u);
  EXPECT_TRUE(s.folder.empty()) << "nothing of the source is mounted";
  ASSERT_EQ(d.partitions.size(), 1u);
  EXPECT_EQ(d.partitions[0].fileSystem, "ext4");
  EXPECT_EQ(d.folder, FolderFromPath(mnt)) << "the mounted partition's folder";
}

TEST_F(HostLoop, EveryModeDumpsARealDeviceByteExactIntoTheMountedPartition) {
  SKIP_WITHOUT_LOOPS();
  ATTACH_OR_SKIP(61440);  // 30 MiB of ext4: room for all three images
  const std::string dev = src->Name();
  struct Case {
    const char* mode;
    std::vector<UserStep> steps;
    std::string file;
    std::uint64_t offset, length;
  } cases[] = {
      {"full", kFullSteps, dev + "_0_8388608.img", 0, kSourceSectors * 512},
      {"partition", PartitionSteps(1), dev + "_" + dev + "p2_0_4194304.img", 4096 * 512, 8192 * 512},
      {"hidden", kHiddenSteps, dev + "_Hidden_1055744_1041408.img", 2062 * 512, 2034 * 512},
  };
  for (const Case& c : cases) {
    auto host = Host();
    ASSERT_TRUE(host);
    AnySession s;
    s.Run(*host, DumpScript(CString::FromUtf8(dev), c.steps));
    EXPECT_EQ(s.BoxTexts(), std::vector<CString>{u"Done"}) << c.mode << "\n" << s.Panel();
    ExpectSameBytes(source, c.offset, c.length, mnt + "/" + c.file);
    EXPECT_EQ(host->OpenHandles(), 0u);
  }
}

TEST_F(HostLoop, AFullDestinationIsAWriteFailureNeverDone) {
  SKIP_WITHOUT_LOOPS();
  ATTACH_OR_SKIP(4096);  // 2 MiB of ext4 for a 4 MiB partition: Partition mode checks no space
  auto host = Host();
  ASSERT_TRUE(host);
  AnySession s;
  s.Run(*host, DumpScript(CString::FromUtf8(src->Name()), PartitionSteps(1)));
  EXPECT_EQ(s.BoxTexts(), (std::vector<CString>{u"WriteFile failed with error 112: No space left on device",
                                                u"Done with errors.\nResulting file may be compromised!"}));
  EXPECT_EQ(host->OpenHandles(), 0u);
}

TEST_F(HostLoop, DestFoldersAreTheOnlyCandidatesAndAReadOnlyOneIsRefused) {
  SKIP_WITHOUT_LOOPS();
  ATTACH_OR_SKIP(30720);
  // The mounted ext4 would be the destination; with --dest elsewhere it is not even a folder.
  const std::string out = dir / "out";
  std::filesystem::create_directories(out);
  HostOptions o;
  o.onlyDevices = {src->Name(), dst->Name()};
  o.home = "";
  o.dests = {out};
  std::string error;
  auto host = HostServices::Create(o, error);
  ASSERT_TRUE(host) << error;
  std::vector<std::string> folders;
  for (const HostStore& s : host->Stores()) {
    if (!s.folder.empty()) folders.push_back(s.folder);
  }
  EXPECT_EQ(folders, std::vector<std::string>{FolderFromPath(out)});
  AnySession s;
  s.Run(*host, DumpScript(CString::FromUtf8(src->Name()), PartitionSteps(1)));
  EXPECT_EQ(s.BoxTexts(), std::vector<CString>{u"Done"}) << s.Panel();
  const std::string file = src->Name() + "_" + src->Name() + "p2_0_4194304.img";
  ExpectSameBytes(source, 4096 * 512, 8192 * 512, out + "/" + file);
  EXPECT_FALSE(std::filesystem::exists(mnt + "/" + file));

  // A read-only mount is refused at start, even for root, who may write anywhere else.
  const Output ro = Shell("mount -o remount,ro " + Quote(mnt));
  ASSERT_EQ(ro.status, 0) << ro.text;
  o.dests = {mnt};
  EXPECT_FALSE(HostServices::Create(o, error));
  EXPECT_EQ(error, "--dest " + mnt + ": cannot write there: Read-only file system");
}

// A block device keeps its own page cache, apart from its backing file's, for as long as somebody holds
// it open: a byte changed in the loop device's backing file is then on the "medium" but not in the
// device's cached pages, as after a write that bypassed this machine's cache.
TEST_F(HostLoop, VerifyReadsTheStorePastThePageCache) {
  SKIP_WITHOUT_LOOPS();
  ATTACH_OR_SKIP(4096);
  const std::string image = dir / "p2.img";
  {
    const std::string bytes = FileSlice(source, 4096 * 512, 8192 * 512);
    std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string verify = Quote(VORSK_EXE) + " --no-udisks verify --store " + src->Name() + " --start 4096 " + Quote(image);
  const Output same = Shell(verify);
  ASSERT_EQ(same.status, 0) << same.text;
  // Hold the device open with its sectors cached, then change byte 1000 of the partition in the file only.
  const int held = ::open(src->Node().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0) << std::strerror(errno);
  std::shared_ptr<void> close(nullptr, [&](void*) { ::close(held); });
  std::vector<char> all(kSourceSectors * 512);
  ASSERT_EQ(::pread(held, all.data(), all.size(), 0), static_cast<ssize_t>(all.size()));
  const off_t changed = 4096 * 512 + 1000;
  ASSERT_EQ(Shell("printf X | dd of=" + Quote(source) + " bs=1 seek=" + std::to_string(changed) +
                  " conv=notrunc status=none").status, 0);
  char cached = 0;
  ASSERT_EQ(::pread(held, &cached, 1, changed), 1);
  if (cached == 'X') GTEST_SKIP() << "this kernel's loop device shows the change through its cache";
  const Output after = Shell(verify);
  EXPECT_EQ(after.status, 1) << after.text;
  EXPECT_NE(after.text.find("differs at byte 1000 of the image"), std::string::npos) << after.text;
}

TEST_F(HostLoop, AUserWithoutPermissionListsTheStoresAndIsToldWhyItCannotOpenThem) {
  SKIP_WITHOUT_LOOPS();
  if (Shell("command -v setpriv").status != 0) GTEST_SKIP() << "setpriv is not installed";
  ATTACH_OR_SKIP(4096);
  // A copy of the program where the unprivileged user can reach it (the build may lie under /root).
  const std::string exe = dir / "vorsk";
  std::filesystem::copy_file(VORSK_EXE, exe);
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
  const std::string asNobody = "cd / && setpriv --reuid=65534 --regid=65534 --clear-groups -- " + Quote(exe);
  const Output list = Shell(asNobody + " list");
  EXPECT_EQ(list.status, 0) << list.text;
  // The store is listed by name; its partitions cannot be read, and the listing says why.
  EXPECT_NE(list.text.find("\n" + src->Name() + "  "), std::string::npos) << list.text;
  EXPECT_NE(list.text.find("  partitions not listed: cannot open " + src->Name() + " (error 5: Permission denied)\n"),
            std::string::npos)
      << list.text;
  const Output hidden = Shell(asNobody + " act store=" + src->Name() + " hidden");
  EXPECT_EQ(hidden.status, 0) << hidden.text;
  EXPECT_NE(hidden.text.find("OpenStore failed with error 5: Permission denied"), std::string::npos) << hidden.text;
  const Output dump = Shell(asNobody + " dump --store " + src->Name());
  EXPECT_NE(dump.status, 0) << "a dump that cannot open its source is no success";
}

// Device nodes on a file system mounted nodev cannot be opened, not even by root: the source's node there
// stands for a device the user may not read. The fallback opener is asked for it, and its descriptor is
// taken only when it is the listed device.
TEST_F(HostLoop, ADeviceTheUserMayNotOpenIsReadThroughTheFallbackAndOnlyAsTheListedDevice) {
  SKIP_WITHOUT_LOOPS();
  ATTACH_OR_SKIP(30720);
  const std::string devDir = dir / "dev";
  std::filesystem::create_directories(devDir);
  const Output mount = Shell("mount -t tmpfs -o nodev,size=64k vorsk-nodev " + Quote(devDir));
  if (mount.status != 0) GTEST_SKIP() << "mount -t tmpfs: " << mount.text;
  std::shared_ptr<void> unmount(nullptr, [&](void*) { Shell("umount " + Quote(devDir)); });
  struct stat node {};
  ASSERT_EQ(::stat(src->Node().c_str(), &node), 0);
  const std::string denied = devDir + "/" + src->Name();
  ASSERT_EQ(::mknod(denied.c_str(), S_IFBLK | 0600, node.st_rdev), 0) << std::strerror(errno);

  std::vector<std::string> asked;
  auto host = [&](const std::string& grant) {
    HostOptions o;
    o.onlyDevices = {src->Name(), dst->Name()};
    o.devRoot = devDir;
    o.home = "";
    if (grant != "none") {
      o.openDenied = [&asked, grant, this](const std::string& path) {
        asked.push_back(path);
        if (grant == "refuse") return FallbackOpen{-1, "nobody may read it"};
        return FallbackOpen{::open((grant == "source" ? src : dst)->Node().c_str(), O_RDONLY | O_CLOEXEC), ""};
      };
    }
    std::string error;
    auto h = HostServices::Create(o, error);
    EXPECT_TRUE(h) << error;
    return h;
  };

  // Granted: the dump reads the device through the descriptor handed over, byte for byte.
  auto granted = host("source");
  ASSERT_TRUE(granted);
  AnySession dump;
  dump.Run(*granted, DumpScript(CString::FromUtf8(src->Name()), kFullSteps));
  EXPECT_EQ(dump.BoxTexts(), std::vector<CString>{u"Done"}) << dump.Panel();
  ExpectSameBytes(source, 0, kSourceSectors * 512, mnt + "/" + src->Name() + "_0_8388608.img");
  EXPECT_EQ(asked, std::vector<std::string>{denied});
  EXPECT_EQ(granted->OpenHandles(), 0u);

  // Otherwise the dialog says why it cannot read the boot record (a click on Hidden reads it).
  struct Case {
    const char* grant;
    CString box;
  } cases[] = {
      {"other", u"OpenStore failed with error 21: No such device"},
      {"refuse", u"OpenStore failed with error 5: Permission denied; nobody may read it"},
      {"none", u"OpenStore failed with error 5: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grant);
    auto h = host(c.grant);
    ASSERT_TRUE(h);
    AnySession s;
    s.Run(*h, [&](HeadlessUser& user) {
      ASSERT_TRUE(user.SelectText(IDC_COMBO_STORE, CString::FromUtf8(src->Name()))) << user.Refusal();
      ASSERT_TRUE(user.Click(IDC_RADIO_HIDDEN)) << user.Refusal();
    });
    EXPECT_EQ(s.BoxTexts(), std::vector<CString>{c.box});
    EXPECT_EQ(h->OpenHandles(), 0u);
  }
}

TEST(HostMachine, ListsThisMachinesStoresWithoutACrash) {
  const Output list = Shell(Quote(VORSK_EXE) + " list");
  EXPECT_EQ(list.status, 0) << list.text;
  EXPECT_TRUE(list.text.find("Stores (give NAME to --store)") != std::string::npos ||
              list.text.find("No stores found.") != std::string::npos)
      << list.text;
}

TEST(HostMachine, TheCommandLineTakesImagesAndDestinationsAndRefusesBadOnes) {
  TempDir dir;
  WriteDiskImage(dir / "card.img", 4096, {{0x0C, 63, 1000}, {0x83, 2048, 2048}});
  std::filesystem::create_directories(dir / "out");
  const Output act = Shell(Quote(VORSK_EXE) + " --image " + Quote(dir / "card.img") + " --dest " + Quote(dir / "out") +
                           " act store=img0 partition");
  EXPECT_EQ(act.status, 0) << act.text;
  EXPECT_NE(act.text.find("\\" + FolderFromPath(dir / "out") + "\t\t"), std::string::npos) << act.text;
  EXPECT_NE(act.text.find("2 partitions."), std::string::npos) << act.text;

  const Output missing = Shell(Quote(VORSK_EXE) + " --image " + Quote(dir / "none.img") + " list");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.text, "vorsk: --image " + (dir / "none.img") + ": No such file or directory\n");
  const Output notDir = Shell(Quote(VORSK_EXE) + " --dest " + Quote(dir / "card.img") + " list");
  EXPECT_EQ(notDir.status, 2);
  EXPECT_EQ(notDir.text, "vorsk: --dest " + (dir / "card.img") + ": not a directory\n");
}

// A dump into a folder whose file system lies on the sectors it copies would copy a file system that its
// own image changes: it is refused before anything is written, naming the folder and --dest. The same
// partition into the file system on the disk's other partition, or the hidden sectors in front of the
// partition into the partition's own file system, dump as before.
TEST(HostLoopDestination, AFolderOnTheCopiedSectorsIsRefusedAndAFolderBesideThemTakesTheImage) {
  SKIP_WITHOUT_LOOPS();
  TempDir dir;
  const std::string disk = dir / "two.img";
  constexpr DWORD kFirst = 16384, kSecond = 32768;  // 8 MiB and 16 MiB of ext4
  WriteDiskImage(disk, 2048 + kFirst + kSecond, {{0x83, 2048, kFirst}, {0x83, 2048 + kFirst, kSecond}});
  LoopDevice loop(disk, false);
  if (!loop.Error().empty()) GTEST_SKIP() << "the kernel did not go along: " << loop.Error();
  for (int p : {1, 2}) {
    const Output mkfs = Shell("mkfs.ext4 -q -F " + loop.Partition(p));
    if (mkfs.status != 0) GTEST_SKIP() << "mkfs.ext4: " << mkfs.text;
  }
  const std::string first = dir / "first", second = dir / "second";
  Mounted mountedFirst(loop.Partition(1), first), mountedSecond(loop.Partition(2), second);
  if (!mountedFirst.Error().empty() || !mountedSecond.Error().empty())
    GTEST_SKIP() << mountedFirst.Error() << mountedSecond.Error();
  const std::string dev = loop.Name();
  const struct {
    const char* what;
    std::string dest;
    std::vector<UserStep> steps;
    std::string image;  // empty: refused
    std::uint64_t bytes;
  } cases[] = {
      {"partition 1 into its own file system", first, PartitionSteps(0), "", 0},
      {"partition 2 into its own file system", second, PartitionSteps(1), "", 0},
      {"partition 1 into the file system on partition 2", second, PartitionSteps(0),
       dev + "_" + dev + "p1_0_8388608.img", kFirst * 512},
      {"the hidden sectors in front of partition 1 into it", first, kHiddenSteps, dev + "_Hidden_0_1048576.img",
       2048 * 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostOptions o;
    o.onlyDevices = {dev};
    o.dests = {c.dest};
    o.home = "";
    std::string error;
    auto host = HostServices::Create(o, error);
    ASSERT_TRUE(host) << error;
    OutputOptions options;
    AddBackendHooks(*host, options);
    OutputServices output(*host, options);
    AnySession s;
    s.Run(output, DumpScript(CString::FromUtf8(dev), c.steps));
    if (!c.image.empty()) {
      EXPECT_EQ(s.BoxTexts(), std::vector<CString>{u"Done"}) << s.Panel();
      EXPECT_EQ(std::filesystem::file_size(c.dest + "/" + c.image), c.bytes);
      continue;
    }
    ASSERT_EQ(s.Boxes().size(), 2u) << s.Panel();
    const std::string box = s.Boxes()[0].text.ToUtf8();
    EXPECT_EQ(box.rfind("Create output file\n failed with error 5: The folder " + c.dest + " lies on the sectors this dump copies", 0), 0u) << box;
    EXPECT_NE(box.find("--dest"), std::string::npos) << box;
    EXPECT_EQ(s.Boxes()[1].text, CString(u"Done with errors.\nResulting file may be compromised!"));
    for (const auto& entry : std::filesystem::directory_iterator(c.dest)) {
      EXPECT_EQ(entry.path().filename(), "lost+found") << "nothing was written";
    }
    EXPECT_FALSE(output.Result().created);
    EXPECT_EQ(host->OpenHandles(), 0u);
  }
}
