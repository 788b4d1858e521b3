// vorsk restore on real block devices (loop devices this test attaches, as root): every image form leaves
// the device holding exactly the image, refusals write nothing, and verify reads the medium itself (a
// FUSE-served card under a loop device that loses writes).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/host_shell.h"

#ifndef VORSK_EXE
// The program is run by name from PATH unless the build passes its path.
#define VORSK_EXE "vorsk"
#endif
#ifndef VORSK_SOURCE_DIR
// The FUSE fixture script is looked up under this directory, by default the working one.
#define VORSK_SOURCE_DIR "."
#endif

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t MiB = 1 << 20;

// A loop device on a file of `bytes` filled with random bytes (old data a restore must not leave behind).
class Card {
 public:
  // Random bytes stand for old data: any byte a restore fails to write, zeros included, stays
  // different from the image.
  Card(const std::string& dir, const std::string& name, std::uint64_t bytes) : m_file(dir + "/" + name + ".card") {
    Shell("head -c " + std::to_string(bytes) + " /dev/urandom > " + Quote(m_file));
    Attach(m_file);
  }
  // Detaches only a loop device that was attached. A failed losetup leaves m_node empty.
  ~Card() {
    if (!m_node.empty()) Shell("losetup -d " + m_node);
  }
  const std::string& Node() const { return m_node; }
  const std::string& File() const { return m_file; }
  const std::string& Error() const { return m_error; }
  // Hashes the whole device through its node, including bytes past the image.
  std::string Sum() const { return Shell("sha256sum < " + m_node).text; }

 private:
  void Attach(const std::string& file) {
    // With --show, losetup prints the node it chose, and the first line of that output is kept. On
    // failure the error is kept and Node() stays empty.
    const Output out = Shell("losetup -f --show " + Quote(file));
    if (out.status != 0) {
      m_error = "losetup: " + out.text;
      return;
    }
    m_node = out.text.substr(0, out.text.find('\n'));
  }
  std::string m_file, m_node, m_error;
};

// Standard input comes from /dev/null, so the program never has a terminal. Without --yes it must
// refuse instead of asking.
Output Restore(const std::string& args) { return Shell(std::string(VORSK_EXE) + " restore " + args + " < /dev/null"); }

class RestoreHost : public ::testing::Test {
 protected:
  // Loop devices need root. Where WhyNoLoops gives a reason, every test is skipped before anything
  // is created.
  void SetUp() override {
    const std::string why = WhyNoLoops();
    if (!why.empty()) GTEST_SKIP() << why;
    m_dir = fs::temp_directory_path() / ("vorsk-restore-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    // 16 MiB: 6 MiB of data, 6 MiB of zeros (a hole in the sparse form), 4 MiB of data.
    m_image = m_dir + "/disk.img";
    Shell("head -c " + std::to_string(6 * MiB) + " /dev/urandom > " + Quote(m_image));
    // Extends the file with a 6 MiB run that reads as zeros. After the 4 MiB appended next, the
    // image is 16 MiB.
    Shell("truncate -s " + std::to_string(12 * MiB) + " " + Quote(m_image));
    Shell("head -c " + std::to_string(4 * MiB) + " /dev/urandom >> " + Quote(m_image));
  }
  void TearDown() override {
    if (!m_dir.empty()) fs::remove_all(m_dir);
  }
  // The card's first 16 MiB are the image.
  void ExpectImageOn(const std::string& node) {
    // cmp -n compares only the image's 16 MiB. The card's bytes past that are checked separately.
    const Output out = Shell("cmp -n " + std::to_string(16 * MiB) + " " + Quote(m_image) + " " + node);
    EXPECT_EQ(out.status, 0) << out.text;
  }
  std::string m_dir, m_image;
};

TEST_F(RestoreHost, EveryImageFormLeavesTheImageAndNoOldByte) {
  struct Form {
    const char* name;
    std::string make;  // a shell command run in the folder, from disk.img
    const char* restore;
  };
  const std::string MiB5 = std::to_string(5 * MiB);
  // Each form is made from the same 16 MiB disk.img. Plain splitting gives 5, 5, 5 and 1 MiB
  // pieces named .000 to .003, which are restored by their common name. The zstd pieces form keeps
  // only 1 MiB pieces of the compressed stream.
  const Form forms[] = {
      {"plain", "true", "disk.img"},
      {"sparse", "cp --sparse=always disk.img s.img", "s.img"},
      {"zstd", "zstd -q disk.img -o z.img.zst", "z.img.zst"},
      {"pieces", "split -b " + MiB5 + " -d -a 3 disk.img p.img.", "p.img"},
      {"zstd pieces", "zstd -q disk.img -o zp.img.zst && split -b 1M -d -a 3 zp.img.zst zp.img.zst. && rm zp.img.zst", "zp.img"},
      {"xz", "xz -T2 -c disk.img > x.img.xz", "x.img.xz"},
      {"gzip", "gzip -c disk.img > g.img.gz", "g.img.gz"},
      {"bzip2", "bzip2 -c disk.img > b.img.bz2", "b.img.bz2"},
      {"zip", "zip -q zz.zip disk.img", "zz.zip"},
      {"with its checksum file", "cp disk.img c.img && sha256sum disk.img | sed s/disk.img/c.img/ > c.img.sha256", "c.img"},
  };
  // At 24 MiB the card holds the 16 MiB image plus 8 MiB that no restore should touch.
  Card card(m_dir, "card", 24 * MiB);
  ASSERT_EQ(card.Error(), "");
  const std::string tail = m_dir + "/tail";
  // Saves the card's last 8 MiB once, before the first restore, to compare after each form.
  Shell("tail -c " + std::to_string(8 * MiB) + " " + card.Node() + " > " + Quote(tail));
  // The old data is random, so the 6 MiB hole must be written as zeros on the card. Skipping it
  // would show up in ExpectImageOn.
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    ASSERT_EQ(Shell("cd " + Quote(m_dir) + " && " + form.make).status, 0);
    // Old data again in the image's range.
    Shell("head -c " + std::to_string(16 * MiB) + " /dev/urandom | dd of=" + card.Node() + " bs=1M oflag=direct status=none");
    // The whole path and the device node go through the shell quoted where they are file names.
    // --yes is needed because there is no terminal.
    const Output out = Restore(Quote(m_dir + "/" + form.restore) + " --to " + card.Node() + " --yes");
    EXPECT_EQ(out.status, 0) << out.text;
    EXPECT_NE(out.text.find(card.Node() + ": Restored and verified"), std::string::npos) << out.text;
    ASSERT_NO_FATAL_FAILURE(ExpectImageOn(card.Node()));
    EXPECT_EQ(Shell("tail -c " + std::to_string(8 * MiB) + " " + card.Node() + " | cmp - " + Quote(tail)).status, 0)
        << "the bytes past the image stay as they were";
    // Only the form with a checksum file has a digest to compare, so only it prints "Matches".
    if (std::string(form.name) == "with its checksum file") {
      EXPECT_NE(out.text.find("Matches "), std::string::npos) << out.text;
    }
  }
}

TEST_F(RestoreHost, ImageThatDiffersFromItsChecksumFailsAndSeveralCardsGetOneVerdictEach) {
  // Card a is exactly the image's size, and card b is 4 MiB larger. Each must get a line of its
  // own in the verdict and the report.
  Card a(m_dir, "a", 16 * MiB), b(m_dir, "b", 20 * MiB);
  ASSERT_EQ(a.Error() + b.Error(), "");
  const Output good = Restore(Quote(m_image) + " --to " + a.Node() + " --to " + b.Node() + " --yes --report " + Quote(m_dir + "/r.json"));
  EXPECT_EQ(good.status, 0) << good.text;
  ASSERT_NO_FATAL_FAILURE(ExpectImageOn(a.Node()));
  ASSERT_NO_FATAL_FAILURE(ExpectImageOn(b.Node()));
  std::ifstream report(m_dir + "/r.json");
  const std::string json((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  EXPECT_NE(json.find("\"outcome\": \"restored and verified\""), std::string::npos) << json;

  // A checksum file named after the image is picked up without being asked for. Its 64 'e'
  // characters cannot match, so the run must fail with status 1 before the card is usable.
  std::ofstream(m_dir + "/disk.img.sha256") << std::string(64, 'e') << "  disk.img\n";
  const Output bad = Restore(Quote(m_image) + " --to " + a.Node() + " --yes");
  EXPECT_EQ(bad.status, 1) << bad.text;
  EXPECT_NE(bad.text.find("Does NOT match"), std::string::npos) << bad.text;
  EXPECT_NE(bad.text.find("Failed checking the image"), std::string::npos) << bad.text;
}

TEST_F(RestoreHost, ABlockMapsRangesAreCheckedAgainstTheirSha256) {
  // The image's two runs of data as a block map of 4 KiB blocks gives them, each with its SHA-256.
  auto sum = [&](std::uint64_t skipMiB, std::uint64_t countMiB) {
    // Hashes whole MiB ranges of the image through dd and keeps the 64 hex characters that
    // sha256sum prints first.
    const Output out = Shell("dd if=" + Quote(m_image) + " bs=1M skip=" + std::to_string(skipMiB) + " count=" +
                             std::to_string(countMiB) + " status=none | sha256sum");
    return out.text.substr(0, 64);
  };
  // With 4 KiB blocks, 16 MiB is 4096 blocks. The first data run (6 MiB) is blocks 0 to 1535, and
  // the last run (12 to 16 MiB) is blocks 3072 to 4095. Together that is 1536 + 1024 = 2560 mapped
  // blocks.
  const std::string map = "<?xml version=\"1.0\" ?>\n<bmap version=\"2.0\">\n<ImageSize> " + std::to_string(16 * MiB) +
                          " </ImageSize>\n<BlockSize> 4096 </BlockSize>\n<BlocksCount> 4096 </BlocksCount>\n"
                          "<MappedBlocksCount> 2560 </MappedBlocksCount>\n<ChecksumType> sha256 </ChecksumType>\n<BlockMap>\n"
                          "<Range chksum=\"" + sum(0, 6) + "\"> 0-1535 </Range>\n<Range chksum=\"" + sum(12, 4) +
                          "\"> 3072-4095 </Range>\n</BlockMap>\n</bmap>\n";
  // The map is found by its name, the image's name plus ".bmap". No option points to it.
  std::ofstream(m_image + ".bmap") << map;
  Card card(m_dir, "card", 16 * MiB);
  ASSERT_EQ(card.Error(), "");
  const Output good = Restore(Quote(m_image) + " --to " + card.Node() + " --yes");
  EXPECT_EQ(good.status, 0) << good.text;
  EXPECT_NE(good.text.find("Matches the SHA-256 of each of the 2 ranges in " + m_image + ".bmap"), std::string::npos) << good.text;

  // Bytes of the second run changed after the map was made (16 of them: one could hold its byte already).
  Shell("printf xxxxxxxxxxxxxxxx | dd of=" + Quote(m_image) + " bs=1 seek=" + std::to_string(13 * MiB) + " conv=notrunc status=none");
  // Only the second range changed, so the message must name it as 12 MiB to 16 MiB - 1, which is
  // 12582912 to 16777215.
  const Output bad = Restore(Quote(m_image) + " --to " + card.Node() + " --yes");
  EXPECT_EQ(bad.status, 1) << bad.text;
  EXPECT_NE(bad.text.find("Does NOT match " + m_image + ".bmap"), std::string::npos) << bad.text;
  EXPECT_NE(bad.text.find("Failed checking the image"), std::string::npos) << bad.text;
  EXPECT_NE(bad.text.find("bytes " + std::to_string(12 * MiB) + " to " + std::to_string(16 * MiB - 1)), std::string::npos) << bad.text;
}

TEST_F(RestoreHost, AnImageCutShortLeavesACardNoSystemTakesForGood) {
  Card card(m_dir, "card", 20 * MiB);
  ASSERT_EQ(card.Error(), "");
  // The image is mostly random, so its xz stream is close to 10 MB. Cutting it to 3000000 bytes
  // makes the stream end well before the image does.
  ASSERT_EQ(Shell("cd " + Quote(m_dir) + " && xz -T2 -1 -c disk.img | head -c 3000000 > cut.img.xz").status, 0);
  const Output out = Restore(Quote(m_dir + "/cut.img.xz") + " --to " + card.Node() + " --yes");
  EXPECT_EQ(out.status, 1) << out.text;
  EXPECT_NE(out.text.find("Failed reading the image"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("ends before its xz stream does"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("partly written: not usable"), std::string::npos) << out.text;
  // The first MiB is zero after a run that failed while reading. The engine cleared it first and
  // never reached its final write.
  EXPECT_EQ(Shell("head -c 1048576 " + card.Node() + " | cmp -n 1048576 - /dev/zero").status, 0)
      << "the partition tables' MiB stays cleared";
}

TEST_F(RestoreHost, RefusalsSayWhyAndWriteNothing) {
  // A card with a partition table and an ext4 file system in its first partition.
  const std::string parted = m_dir + "/parted.card";
  // The partition starts at sector 2048, which is 1 MiB, in a 32 MiB file of random bytes.
  Shell("head -c " + std::to_string(32 * MiB) + " /dev/urandom > " + Quote(parted));
  ASSERT_EQ(Shell("echo 'start=2048, type=83' | sfdisk -q " + Quote(parted)).status, 0);
  LoopDevice disk(parted, false);
  ASSERT_EQ(disk.Error(), "");
  const std::string part = disk.Partition(1);
  // Inode tables and journal written at once: a mounted ext4 otherwise goes on writing them in the
  // background, and the card would change under the checks below without anyone restoring to it.
  const Output made = Shell("mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 " + part);
  ASSERT_EQ(made.status, 0) << made.text;
  const std::string mnt = m_dir + "/mnt";
  fs::create_directories(mnt);
  // sync is run after mounting so the mount's own writes are done before the checksums below are
  // taken.
  ASSERT_EQ(Shell("mount " + part + " " + Quote(mnt) + " && sync").status, 0);
  // At 8 MiB this card is smaller than the 16 MiB image.
  Card small(m_dir, "small", 8 * MiB);
  ASSERT_EQ(small.Error(), "");

  struct Refusal {
    const char* name;
    std::string args;
    int status;
    std::string says;
  };
  // Refusals of a device exit with 1. Usage errors, such as no --yes without a terminal or an
  // image that cannot be read, exit with 2. When one card in a list is refused, the other card
  // must not be written either.
  const Refusal refusals[] = {
      {"a partition names its disk", Quote(m_image) + " --to " + part + " --yes", 1, "is a partition: an image is restored to a whole disk (" + disk.Node() + ")"},
      {"a mounted file system", Quote(m_image) + " --to " + disk.Node() + " --yes", 1, "has mounted file systems"},
      {"smaller than the image", Quote(m_image) + " --to " + small.Node() + " --yes", 1, "is smaller than the image"},
      {"not a block device", Quote(m_image) + " --to " + Quote(m_image) + " --yes", 1, "is not a block device"},
      {"one refusal writes no other card", Quote(m_image) + " --to " + small.Node() + " --to " + disk.Node() + " --yes", 1, "smaller"},
      {"no terminal without --yes", Quote(m_image) + " --to " + small.Node(), 2, "add --yes"},
      {"no such image", Quote(m_dir + "/none.img") + " --to " + small.Node() + " --yes", 2, "cannot read"},
  };
  // The medium's bytes, not the page cache of the disk's node (the mount writes through the partition's).
  auto sum = [](const std::string& node) { return Shell("dd if=" + node + " bs=1M iflag=direct status=none | sha256sum").text; };
  // Sums are taken once before all the refusals. Each refusal must leave both devices exactly as
  // they were.
  const std::string diskSum = sum(disk.Node()), smallSum = small.Sum();
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    const Output out = Restore(r.args);
    EXPECT_EQ(out.status, r.status) << out.text;
    EXPECT_NE(out.text.find(r.says), std::string::npos) << out.text;
    EXPECT_EQ(sum(disk.Node()), diskSum);
    EXPECT_EQ(small.Sum(), smallSum);
  }
  // Another program holding the card exclusively, and (where the kernel lets this machine have it) active
  // swap on it: refused, the card unchanged.
  {
    Card held(m_dir, "held", 20 * MiB);
    const std::string heldSum = held.Sum();
    const std::string ready = m_dir + "/held";
    // The helper opens the node with O_EXCL, which on a block device claims it exclusively. It
    // creates the ready file only after that open succeeds, then holds the claim for up to a
    // minute.
    std::vector<std::string> args = {"/usr/bin/python3", "-c",
                                     "import os, sys, time; os.open(sys.argv[1], os.O_RDONLY | os.O_EXCL); "
                                     "open(sys.argv[2], 'w').close(); time.sleep(60)",
                                     held.Node(), ready};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t holder = 0;
    ASSERT_EQ(::posix_spawn(&holder, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // Waits up to 200 × 25 ms = 5 s for the claim to be in place before restoring.
    for (int i = 0; i < 200 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const Output out = Restore(Quote(m_image) + " --to " + held.Node() + " --yes");
    ::kill(holder, SIGTERM);
    ::waitpid(holder, nullptr, 0);
    // The holder is stopped and reaped before these checks, so a failed expectation does not leave
    // it running.
    EXPECT_EQ(out.status, 1) << out.text;
    EXPECT_NE(out.text.find("is in use"), std::string::npos) << out.text;
    EXPECT_EQ(held.Sum(), heldSum);
  }
  Card swap(m_dir, "swap", 20 * MiB);
  // Swap is tested only where mkswap and swapon succeed. Elsewhere this part is skipped without a
  // failure.
  if (Shell("mkswap -q " + swap.Node() + " && swapon " + swap.Node()).status == 0) {
    const std::string swapSum = swap.Sum();
    // --unmount is given, but active swap is still refused. swapoff is run before the checks so
    // the card is freed in any case.
    const Output out = Restore(Quote(m_image) + " --to " + swap.Node() + " --yes --unmount");
    Shell("swapoff " + swap.Node());
    EXPECT_EQ(out.status, 1) << out.text;
    EXPECT_NE(out.text.find("holds active swap"), std::string::npos) << out.text;
    EXPECT_EQ(swap.Sum(), swapSum);
  }
  // The image's own file on the card is refused even with --unmount.
  Shell("cp " + Quote(m_image) + " " + Quote(mnt + "/inside.img"));
  // The image file is on the mounted partition. Unmounting it to write the disk would pull the
  // image out from under the read, so --unmount does not help.
  const Output own = Restore(Quote(mnt + "/inside.img") + " --to " + disk.Node() + " --yes --unmount");
  EXPECT_EQ(own.status, 1) << own.text;
  EXPECT_NE(own.text.find("holds the image's file"), std::string::npos) << own.text;
  EXPECT_EQ(sum(disk.Node()), diskSum);
  // --unmount unmounts, then writes.
  const Output unmounted = Restore(Quote(m_image) + " --to " + disk.Node() + " --yes --unmount");
  EXPECT_EQ(unmounted.status, 0) << unmounted.text;
  // findmnt exits nonzero when nothing is mounted there. That shows the restore did the unmounting
  // itself.
  EXPECT_NE(Shell("findmnt " + Quote(mnt)).status, 0) << "unmounted";
  ASSERT_NO_FATAL_FAILURE(ExpectImageOn(disk.Node()));
  // Unmounts in case the mount is still there when the test failed above.
  Shell("umount " + Quote(mnt));
}

// A card served over FUSE whose writes to some ranges are lost or fail, under a loop device.
class LyingCard {
 public:
  // Fills a 24 MiB backing file with random bytes. It starts the Python FUSE fixture to serve that
  // file as mount/disk with the given faults, then puts a loop device on it. Each failing step
  // leaves its reason in m_error and stops, so Node() is empty unless all steps succeeded.
  LyingCard(const std::string& dir, const std::vector<std::string>& faults) : m_mount(dir + "/fuse") {
    fs::create_directories(m_mount);
    Shell("head -c " + std::to_string(24 * MiB) + " /dev/urandom > " + Quote(dir + "/backing"));
    std::vector<std::string> args = {"/usr/bin/python3", std::string(VORSK_SOURCE_DIR) + "/tests/fixtures/dropping_disk.py",
                                     dir + "/backing", m_mount};
    args.insert(args.end(), faults.begin(), faults.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      m_pid = 0;
      m_error = "cannot start the FUSE fixture";
      return;
    }
    // Waits up to 5 s for the fixture's disk file to appear as a regular file under the mount
    // point.
    for (int i = 0; i < 200 && !Mounted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!Mounted()) {
      m_error = "the FUSE fixture did not mount";
      return;
    }
    const Output out = Shell("losetup -f --show " + Quote(m_mount + "/disk"));
    if (out.status != 0) {
      m_error = "losetup: " + out.text;
      return;
    }
    m_node = out.text.substr(0, out.text.find('\n'));
  }
  ~LyingCard() {
    if (!m_node.empty()) Shell("losetup -d " + m_node);
    if (m_pid > 0) {
      // Falls back to a lazy unmount if the plain one fails, for example while the fixture is
      // still busy.
      if (Mounted() && Shell("umount " + Quote(m_mount)).status != 0) Shell("umount -l " + Quote(m_mount));
      // Gives the fixture 200 × 10 ms = 2 s to exit on its own after the unmount, before it is
      // sent SIGTERM.
      for (int i = 0; i < 200; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  const std::string& Node() const { return m_node; }
  const std::string& Error() const { return m_error; }

 private:
  bool Mounted() const {
    struct stat st {};
    // Counts as mounted only when mount/disk exists as a regular file. The empty mount point alone
    // does not count.
    return ::stat((m_mount + "/disk").c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  std::string m_mount, m_node, m_error;
  pid_t m_pid = 0;
};

TEST_F(RestoreHost, VerifyReadsTheMediumAndNamesWhatFailed) {
  if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse";
  if (Shell("/usr/bin/python3 -c 'import fusepy'").status != 0) GTEST_SKIP() << "python3-fusepy is not installed";
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    const char* says;
  };
  // The drop at 7 MiB + 4096 for 4096 bytes is named exactly: 7340032 + 4096 = 7344128 to 7348223.
  // The failing write is matched only up to its start, 9 MiB = 9437184.
  const Case cases[] = {
      {"a dropped write", {"--drop", std::to_string(7 * MiB + 4096) + "+4096"},
       "Failed verifying: the device does not hold what was written at bytes 7344128 to 7348223"},
      {"a failing write", {"--fail", std::to_string(9 * MiB) + "+512"}, "Failed writing the device: writing bytes 9437184 to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own subdirectory, numbered by its place in cases, so each has its own
    // backing file and mount point.
    const std::string dir = m_dir + "/" + std::to_string(&c - cases);
    fs::create_directories(dir);
    LyingCard card(dir, c.faults);
    ASSERT_EQ(card.Error(), "");
    const Output out = Restore(Quote(m_image) + " --to " + card.Node() + " --yes");
    EXPECT_EQ(out.status, 1) << out.text;
    EXPECT_NE(out.text.find(c.says), std::string::npos) << out.text;
  }
}

}  // namespace
