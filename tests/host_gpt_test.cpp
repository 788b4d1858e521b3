// The host backend on disk images that sfdisk partitioned with a GUID partition table, as image files and
// (as root) as loop devices: every partition listed in table order with its kernel name and dumped
// byte-exact, the hidden sectors in front of them, and a damaged table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/host_fixture.h"
#include "tests/host_shell.h"

namespace {

constexpr std::uint64_t kSectors = 81920;  // 40 MiB of 512-byte sectors

// Entries 1, 2 and 4 (3 unused): a card's boot loaders in front of sector 32768, a gap of 1024 sectors
// behind the first partition and one of 3552 behind the second.
constexpr const char* kLayout =
    "label: gpt\n"
    "x1 : start=32768, size=8192, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name=boot\n"
    "x2 : start=41984, size=20000, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name=root\n"
    "x4 : start=65536, size=2048, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name=data\n";

// One partition at 32768, as cards for many boards have it, on a store of kCardSectors.
constexpr std::uint64_t kCardSectors = 34000;
constexpr const char* kCardLayout =
    "label: gpt\n"
    "x1 : start=32768, size=1024, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name=rootfs\n";

// A small table for loop devices, counted in the device's sectors (512 or 4096 bytes): entries 1, 2 and 4
// on a store of kSmallSectors.
constexpr std::uint64_t kSmallSectors = 1024;
constexpr const char* kSmallLayout =
    "label: gpt\n"
    "x1 : start=256, size=64, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name=boot\n"
    "x2 : start=336, size=100, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name=root\n"
    "x4 : start=512, size=32, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name=data\n";

// Writes `layout` with sfdisk onto `target` (an image file or a block device); sfdisk's complaint, or empty.
std::string Sfdisk(const std::string& target, const char* layout) {
  const Output out = Shell("printf '%s' " + Quote(layout) + " | sfdisk -q --no-reread " + Quote(target));
  return out.status == 0 ? std::string() : "sfdisk: " + out.text;
}

// A self-naming image of `sectors` 512-byte sectors with `layout` written by sfdisk.
void MakeGptImage(const std::string& path, const char* layout, std::uint64_t sectors = kSectors) {
  WriteDiskImage(path, sectors, {});
  const std::string refused = Sfdisk(path, layout);
  ASSERT_TRUE(refused.empty()) << refused;
}

// Zeros one 512-byte sector of a file.
void ZeroSector(const std::string& path, std::uint64_t sector) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(sector * 512));
  f.write(std::string(512, '\0').data(), 512);
}

std::vector<std::string> RowNames(const HostStore& s) {
  std::vector<std::string> names;
  for (const HostPartition& p : s.partitions) names.push_back(p.name);
  return names;
}

// What one dump must copy: the user's steps and the byte range of the source.
struct Dump {
  const char* what;
  std::vector<UserStep> steps;
  std::uint64_t offset, length;
};

// The dumps of kLayout.
std::vector<Dump> LayoutDumps() {
  return {
      {"partition boot", PartitionSteps(0), 32768 * 512, 8192 * 512},
      {"partition root", PartitionSteps(1), 41984 * 512, 20000 * 512},
      {"partition data, entry 4", PartitionSteps(2), 65536 * 512, 2048 * 512},
      {"hidden: the last region, in front of data", kHiddenSteps, 61983 * 512, 3553 * 512},
  };
}

// The dumps of kSmallLayout on a store of `sectorSize`-byte sectors.
std::vector<Dump> SmallLayoutDumps(std::uint64_t sectorSize) {
  return {
      {"partition boot", PartitionSteps(0), 256 * sectorSize, 64 * sectorSize},
      {"partition root", PartitionSteps(1), 336 * sectorSize, 100 * sectorSize},
      {"partition data, entry 4", PartitionSteps(2), 512 * sectorSize, 32 * sectorSize},
      {"hidden: the last region, in front of data", kHiddenSteps, 435 * sectorSize, 77 * sectorSize},
  };
}

// Runs each dump on a fresh host made by `host` and compares the one image written into `out` with the
// source's bytes.
void ExpectDumps(const std::function<std::unique_ptr<HostServices>()>& host, const CString& store,
                 const std::string& source, const std::string& out, const std::vector<Dump>& dumps) {
  for (const Dump& d : dumps) {
    SCOPED_TRACE(d.what);
    for (const auto& f : std::filesystem::directory_iterator(out)) std::filesystem::remove(f.path());
    auto services = host();
    ASSERT_TRUE(services);
    AnySession s;
    s.Run(*services, DumpScript(store, d.steps));
    EXPECT_EQ(s.BoxTexts(), std::vector<CString>{u"Done"}) << s.Panel().ToUtf8();
    std::string image;
    for (const auto& f : std::filesystem::directory_iterator(out)) image = f.path().string();
    ASSERT_NO_FATAL_FAILURE(ExpectSameBytes(source, d.offset, d.length, image));
    EXPECT_EQ(services->OpenHandles(), 0u);
  }
}

class HostGpt : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir / "card"); }
  std::unique_ptr<HostServices> Host() {
    std::string error;
    auto host = HostServices::Create(ImagesOnly(dir, {image}, {dir / "card"}), error);
    EXPECT_TRUE(host) << error;
    return host;
  }
  // The host as it sees the loop device alone, with the card folder as destination.
  std::unique_ptr<HostServices> LoopHost(const LoopDevice& loop) {
    HostOptions o;
    o.onlyDevices = {loop.Name()};
    o.dests = {dir / "card"};
    o.home = "";
    std::string error;
    auto host = HostServices::Create(o, error);
    EXPECT_TRUE(host) << error;
    return host;
  }
  TempDir dir;
  const std::string image = dir / "gpt.img";
};

}  // namespace

TEST_F(HostGpt, AnImageListsEveryPartitionInTableOrderAndDumpsEachByteExact) {
  ASSERT_NO_FATAL_FAILURE(MakeGptImage(image, kLayout));
  auto host = Host();
  ASSERT_TRUE(host);
  const HostStore& s = host->Stores()[0];
  EXPECT_EQ(RowNames(s), (std::vector<std::string>{"img0p1", "img0p2", "img0p4"})) << "the kernel's names";
  EXPECT_EQ(s.partitions[2].start, 65536u);
  EXPECT_EQ(s.partitions[2].sectors, 2048u);

  AnySession session;
  session.Run(*host, [&](HeadlessUser& user) {
    ASSERT_TRUE(user.SelectText(IDC_COMBO_STORE, u"img0"));
    ASSERT_TRUE(user.Click(IDC_RADIO_PART));
    EXPECT_EQ(session.ui.Control(IDC_COMBO_PART)->entries, (std::vector<CString>{u"img0p1", u"img0p2", u"img0p4"}));
    ASSERT_TRUE(user.Select(IDC_COMBO_PART, 0));
    EXPECT_EQ(session.Panel(), CString(u"Partition name:\timg0p1\nStarting sector:\t0x8000\nNo. of Sectors:\t0x2000\n"
                                       u"Partition type:\t\tEFI System\nFile System:\t\t"));
    ASSERT_TRUE(user.Click(IDC_RADIO_HIDDEN));
    EXPECT_EQ(session.Panel(), CString(u"Partition img0p1: 0x8000(32768) hidden sectrs.\n"
                                       u"Partition img0p1: 0x401(1025) hidden sectrs.\n"
                                       u"Partition img0p1: 0xDE1(3553) hidden sectrs.\n"));
  });
  EXPECT_TRUE(session.Boxes().empty());

  ExpectDumps([&] { return Host(); }, u"img0", image, dir / "card", LayoutDumps());
}

TEST_F(HostGpt, ACardsHiddenDumpIsSectorsZeroTo32767AsAFileAndAsALoopDevice) {
  ASSERT_NO_FATAL_FAILURE(MakeGptImage(image, kCardLayout, kCardSectors));
  const std::vector<Dump> hidden = {{"hidden in front of sector 32768", kHiddenSteps, 0, 32768 * 512}};
  ExpectDumps([&] { return Host(); }, u"img0", image, dir / "card", hidden);

  if (!WhyNoLoops().empty()) GTEST_SKIP() << WhyNoLoops();
  LoopDevice loop(image, true);
  if (!loop.Error().empty()) GTEST_SKIP() << "the kernel did not go along: " << loop.Error();
  ExpectDumps([&] { return LoopHost(loop); }, CString::FromUtf8(loop.Name()), image, dir / "card", hidden);
}

TEST_F(HostGpt, ADamagedPrimaryListsFromTheBackupAndBothDamagedAreRefused) {
  ASSERT_NO_FATAL_FAILURE(MakeGptImage(image, kLayout));
  ZeroSector(image, 1);
  {
    auto host = Host();
    ASSERT_TRUE(host);
    EXPECT_EQ(RowNames(host->Stores()[0]), (std::vector<std::string>{"img0p1", "img0p2", "img0p4"}));
    ExpectDumps([&] { return Host(); }, u"img0", image, dir / "card", {LayoutDumps()[1]});
  }
  ZeroSector(image, kSectors - 1);
  auto host = Host();
  ASSERT_TRUE(host);
  AnySession session;
  session.Run(*host, [&](HeadlessUser& user) {
    ASSERT_TRUE(user.SelectText(IDC_COMBO_STORE, u"img0"));
    ASSERT_TRUE(user.Click(IDC_RADIO_HIDDEN));
    EXPECT_EQ(session.Panel(), CString(u"ERROR: Both copies of the GPT are damaged\nprimary: no GPT signature\n"
                                       u"backup: no GPT signature"));
    EXPECT_FALSE(session.ui.Control(IDC_BUTTON_SAVE)->enabled);
    ASSERT_TRUE(user.Click(IDC_RADIO_PART));
    ASSERT_TRUE(user.Select(IDC_COMBO_PART, 0));
    EXPECT_FALSE(session.ui.Control(IDC_BUTTON_SAVE)->enabled) << "no partition's first sector is known";
  });
  EXPECT_TRUE(session.Boxes().empty());
}

TEST_F(HostGpt, LoopDevicesOf512And4096ByteSectorsListAndDumpEachPartition) {
  SKIP_WITHOUT_LOOPS();
  for (unsigned sectorSize : {512u, 4096u}) {
    SCOPED_TRACE(sectorSize);
    // The table is written through a loop device of the sector size, so that it counts in those sectors.
    WriteDiskImage(image, kSmallSectors * (sectorSize / 512), {});
    {
      const Output attach = Shell("losetup -f --show -b " + std::to_string(sectorSize) + " " + Quote(image));
      ASSERT_EQ(attach.status, 0) << attach.text;
      const std::string node = attach.text.substr(0, attach.text.find('\n'));
      const std::string refused = Sfdisk(node, kSmallLayout);
      Shell("losetup -d " + node);
      ASSERT_TRUE(refused.empty()) << refused;
    }
    LoopDevice loop(image, true, sectorSize);
    if (!loop.Error().empty()) GTEST_SKIP() << "the kernel did not go along: " << loop.Error();
    auto host = [&] { return LoopHost(loop); };
    auto services = host();
    ASSERT_TRUE(services);
    ASSERT_EQ(services->Stores().size(), 1u);
    EXPECT_EQ(services->Stores()[0].bytesPerSector, sectorSize);
    EXPECT_EQ(RowNames(services->Stores()[0]),
              (std::vector<std::string>{loop.Name() + "p1", loop.Name() + "p2", loop.Name() + "p4"}));
    EXPECT_TRUE(std::filesystem::exists(loop.Partition(4))) << "the kernel sees entry 4 as partition 4 too";
    ExpectDumps(host, CString::FromUtf8(loop.Name()), image, dir / "card", SmallLayoutDumps(sectorSize));
  }
}
