// Compact images on real file systems, through the program as a user runs it: a sparse image on ext4
// whose allocation matches its data, a destination that fills up, and a dump of more than 4 GiB onto
// FAT32 (mounted with fusefat) as pieces. Mounting needs root (as in CI); elsewhere each test says why
// and skips.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "output/split_size.h"
#include "tests/host_shell.h"
#include "tests/session.h"

namespace {

namespace fs = std::filesystem;

std::string WhyCannot(std::initializer_list<const char*> tools) {
  if (::geteuid() != 0) return "not root: mounting file systems needs root";
  for (const char* tool : tools) {
    if (Shell(std::string("command -v ") + tool).status != 0) return std::string(tool) + " is not installed";
  }
  return {};
}

#define SKIP_UNLESS_CAN(...)                          \
  do {                                                \
    const std::string why = WhyCannot({__VA_ARGS__}); \
    if (!why.empty()) GTEST_SKIP() << why;            \
  } while (0)

// A file system image mounted on a directory (the kernel's ext4 through a loop device, or fusefat);
// unmounted again whatever happens.
class MountedImage {
 public:
  MountedImage(const std::string& command, std::string dir, bool fuse) : m_dir(std::move(dir)), m_fuse(fuse) {
    fs::create_directories(m_dir);
    const Output out = Shell(command + " " + Quote(m_dir));
    if (out.status != 0) m_error = command + ": " + out.text;
  }
  ~MountedImage() {
    if (!m_error.empty()) return;
    const std::string unmount = m_fuse ? "fusermount -u " : "umount ";
    if (Shell(unmount + Quote(m_dir)).status != 0) Shell((m_fuse ? "fusermount -u -z " : "umount -l ") + Quote(m_dir));
  }
  const std::string& Error() const { return m_error; }

 private:
  std::string m_dir;
  bool m_fuse;
  std::string m_error;
};

// A disk image of `bytes` (a sparse file) with random data in the runs [offset, offset + length).
void WriteSource(const std::string& path, std::uint64_t bytes,
                 const std::vector<std::pair<std::uint64_t, std::uint64_t>>& data) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 rng(13);
  for (const auto& [offset, length] : data) {
    std::vector<std::uint64_t> words((length + 7) / 8);
    for (auto& w : words) w = rng();
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(length));
  }
  out.close();
  fs::resize_file(path, bytes);
}

std::uint64_t Allocated(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

// The program as a user runs it, with no home folder on the root file system, so that the mounted
// destination is the one with the most free space.
std::string Vorsk(const std::string& args) { return "HOME=/nonexistent " + std::string(VORSK_EXE) + " " + args; }

class CompactOnRealFileSystems : public ::testing::Test {
 protected:
  TempDir dir{"/var/tmp"};  // a disk, not tmpfs: the sources are read back as files
  const std::string mnt = dir / "mnt";
};

}  // namespace

TEST_F(CompactOnRealFileSystems, Ext4GetsASparseImageWhoseAllocationIsItsData) {
  SKIP_UNLESS_CAN("mkfs.ext4", "mount", "umount");
  constexpr std::uint64_t kMiB = 1 << 20;
  // 64 MiB: 6.5 MiB of data in runs, zeros between and a run of zeros at the end.
  const std::string source = dir / "src.img";
  WriteSource(source, 64 * kMiB, {{0, kMiB / 2}, {3 * kMiB + 4096, 2 * kMiB}, {20 * kMiB, 4 * kMiB - 512}});
  const std::uint64_t data = kMiB / 2 + 2 * kMiB + 4 * kMiB - 512;
  ASSERT_EQ(Shell("truncate -s 200M " + Quote(dir / "ext4.img") + " && mkfs.ext4 -q -F " + Quote(dir / "ext4.img")).status, 0);
  MountedImage ext4("mount -o loop " + Quote(dir / "ext4.img"), mnt, false);
  if (!ext4.Error().empty()) GTEST_SKIP() << "the kernel did not go along: " << ext4.Error();

  const std::string image = mnt + "/img0_0_67108864.img";
  struct Case {
    const char* option;
    std::uint64_t minAllocated, maxAllocated;
  } cases[] = {
      {"", data, data + data / 100 + 64 * 1024},  // the data, a few blocks of rounding and metadata
      {"--sparse never", 64 * kMiB, 64 * kMiB + kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const Output out = Shell(Vorsk("--image " + Quote(source) + " --dest " + Quote(mnt) + " " + c.option + " dump --store img0"));
    ASSERT_EQ(out.status, 0) << out.text;
    EXPECT_EQ(fs::file_size(image), 64 * kMiB) << "the trailing zeros count";
    EXPECT_EQ(Shell("cmp " + Quote(source) + " " + Quote(image)).status, 0);
    EXPECT_GE(Allocated(image), c.minAllocated);
    EXPECT_LE(Allocated(image), c.maxAllocated);
    EXPECT_NE(ReadFileBytes(image + ".json").find("\"allocatedBytes\": " + std::to_string(Allocated(image))),
              std::string::npos) << "the report says what the image takes";
    EXPECT_EQ(Shell("cd " + Quote(mnt) + " && sha256sum -c img0_0_67108864.img.sha256").status, 0);
  }
}

TEST_F(CompactOnRealFileSystems, ADestinationThatFillsUpReportsItAndKeepsThePartialData) {
  SKIP_UNLESS_CAN("mkfs.ext4", "mount", "umount");
  constexpr std::uint64_t kMiB = 1 << 20;
  const std::string source = dir / "src.img";
  WriteSource(source, 48 * kMiB, {{0, 48 * kMiB}});  // random throughout: nothing to leave out
  ASSERT_EQ(Shell("truncate -s 24M " + Quote(dir / "ext4.img") + " && mkfs.ext4 -q -F " + Quote(dir / "ext4.img")).status, 0);
  MountedImage ext4("mount -o loop " + Quote(dir / "ext4.img"), mnt, false);
  if (!ext4.Error().empty()) GTEST_SKIP() << "the kernel did not go along: " << ext4.Error();

  // Partition mode checks no free space for an image that may be sparse: the copy runs until the file
  // system's reserve, which it leaves free.
  WriteSource(dir / "part.img", 48 * kMiB + 2048 * 512, {{2048 * 512, 48 * kMiB}});
  ASSERT_EQ(Shell("printf 'o\\nn\\np\\n1\\n2048\\n\\nw\\n' | fdisk " + Quote(dir / "part.img") + " >/dev/null").status, 0);
  const Output out = Shell(Vorsk("--image " + Quote(dir / "part.img") + " --dest " + Quote(mnt) + " dump --store img0 --partition img0p1"));
  EXPECT_EQ(out.status, 1) << out.text;
  EXPECT_NE(out.text.find("WriteFile failed with error 112: There is not enough space on the disk: Vorsk leaves its last "),
            std::string::npos)
      << out.text;
  EXPECT_GT(fs::space(mnt).available, 0u) << "the file system is not filled to its last byte";
  const std::string image = mnt + "/img0_img0p1_0_50331648.img";
  EXPECT_FALSE(fs::exists(image)) << "never a partial file under the finished name";
  const std::string part = image + ".part";
  ASSERT_TRUE(fs::exists(part)) << out.text;
  const std::uint64_t kept = fs::file_size(part);
  EXPECT_GT(kept, 8 * kMiB) << "what was copied stays";
  EXPECT_EQ(Shell("cmp -n " + std::to_string(kept) + " -i " + std::to_string(2048 * 512) + ":0 " + Quote(dir / "part.img") +
                  " " + Quote(part)).status, 0);
}

// fusefat's files end at 2 GiB (a write at byte 2^31 fails with EPERM), so a folder it mounts gets pieces
// of 2 GiB less 4 MiB: three for a dump just past what one FAT file could hold. It writes every zero (FAT
// keeps no holes) through a FUSE driver: the one big test, run once, in the normal build.
TEST_F(CompactOnRealFileSystems, Fat32GetsADumpOfMoreThan4GiBAsPiecesThatCatRestores) {
#ifdef VORSK_SANITIZED
  GTEST_SKIP() << "the 4 GiB FAT32 dump runs once, in the normal build";
#endif
  SKIP_UNLESS_CAN("mkfs.vfat", "fusefat", "fusermount", "mtype");
  if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse";
  constexpr std::uint64_t kMiB = 1 << 20;
  constexpr std::uint64_t kBytes = 4096 * kMiB + kMiB;  // just past what one FAT file holds
  const std::string source = dir / "src.img";
  constexpr std::uint64_t kPiece = kFuseFatPieceBytes;
  // Data at the start, across the ends of the first two pieces and the 4 GiB boundary, and at the end;
  // zeros (a sparse file) between.
  WriteSource(source, kBytes, {{0, kMiB}, {kPiece - 4096, 8192}, {2 * kPiece - 4096, 8192},
                               {4096 * kMiB - kMiB / 2, kMiB}, {kBytes - 4096, 4096}});
  const std::string fatImage = dir / "fat.img";
  ASSERT_EQ(Shell("truncate -s 4200M " + Quote(fatImage) + " && mkfs.vfat -F 32 " + Quote(fatImage)).status, 0);
  const std::string name = "img0_0_" + std::to_string(kBytes) + ".img";
  const std::vector<std::uint64_t> sizes = {kPiece, kPiece, kBytes - 2 * kPiece};
  {
    MountedImage fat("fusefat -o rw+,big_writes " + Quote(fatImage), mnt, true);
    if (!fat.Error().empty()) GTEST_SKIP() << "fusefat did not mount: " << fat.Error();
    const Output out = Shell(Vorsk("--image " + Quote(source) + " --dest " + Quote(mnt) + " dump --store img0"));
    ASSERT_EQ(out.status, 0) << out.text << Shell("ls -la " + Quote(mnt)).text;
    const std::string image = mnt + "/" + name;
    EXPECT_FALSE(fs::exists(image));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const std::string piece = image + ".00" + std::to_string(i);
      ASSERT_TRUE(fs::exists(piece)) << out.text << Shell("ls -la " + Quote(mnt)).text;
      EXPECT_EQ(fs::file_size(piece), sizes[i]) << piece;
      EXPECT_LT(fs::file_size(piece), 4096 * kMiB) << piece;
      EXPECT_NE(ReadFileBytes(image + ".sha256").find("  " + name + ".00" + std::to_string(i) + "\n"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(image + ".003"));
  }
  // Read back from the FAT image itself once fusefat is gone: fusefat walks a file's cluster chain on every
  // read, so reading 4 GiB through it takes many minutes; mtools reads the chain once.
  std::string pieces;
  for (std::size_t i = 0; i < sizes.size(); ++i) pieces += "mtype -i " + Quote(fatImage) + " ::" + name + ".00" + std::to_string(i) + "; ";
  EXPECT_EQ(Shell("export MTOOLS_SKIP_CHECK=1; { " + pieces + "} | cmp - " + Quote(source)).status, 0)
      << "the pieces together are the store";
}
