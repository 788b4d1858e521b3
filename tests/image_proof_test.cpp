// Images you can prove, from the command line: every dump's checksum file passes sha256sum -c, its report
// names the same SHA-256, and a dump cut short by an error or a signal leaves only IMAGE.part behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include <unistd.h>

#include "tests/host_fixture.h"
#include "tests/host_shell.h"

extern char** environ;

namespace {

std::string Sha256sum(const std::string& path) {
  const Output out = Shell("sha256sum " + Quote(path));
  return out.text.substr(0, 64);
}

// The one image the dump left in `folder` (the file whose name ends in ".img"); empty when none.
std::string ImageIn(const std::string& folder) {
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".img") return e.path().string();
  }
  return {};
}

}  // namespace

TEST(ImageProof, EveryModeFromAnImageFileLeavesAChecksumAndAReportThatMatch) {
  struct Case {
    const char* name;
    const char* args;
  } cases[] = {
      {"full", ""},
      {"partition", " --partition img0p2"},
      {"hidden", " --hidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteDiskImage(dir / "card.img", 4096, {{0x0C, 63, 1000}, {0x83, 2048, 2048}});
    std::filesystem::create_directories(dir / "out");
    const Output dump = Shell(Quote(VORSK_EXE) + " --image " + Quote(dir / "card.img") + " --dest " + Quote(dir / "out") +
                              " dump --store img0" + c.args);
    ASSERT_EQ(dump.status, 0) << dump.text;
    const std::string image = ImageIn(dir / "out");
    ASSERT_FALSE(image.empty()) << dump.text;
    EXPECT_FALSE(std::filesystem::exists(image + ".part"));
    const Output check = Shell("cd " + Quote(dir / "out") + " && sha256sum --strict -c *.sha256");
    EXPECT_EQ(check.status, 0) << check.text;
    const std::string sum = Sha256sum(image);
    const auto report = nlohmann::json::parse(ReadFileBytes(image + ".json"));
    EXPECT_EQ(report["sha256"], sum);
    EXPECT_EQ(report["outcome"], "done");
    EXPECT_EQ(report["destination"], image);
    EXPECT_EQ(report["byteCount"], std::filesystem::file_size(image));
    EXPECT_EQ(report["source"]["sizeBytes"], 4096 * 512);
    // The end block: the image's full path, its size, its SHA-256 and the rate.
    EXPECT_NE(dump.text.find("Image:   " + image + "\n"), std::string::npos) << dump.text;
    EXPECT_NE(dump.text.find("SHA-256: " + sum + "\n"), std::string::npos) << dump.text;
    EXPECT_NE(dump.text.find("Size:    " + std::to_string(std::filesystem::file_size(image)) + " bytes\n"),
              std::string::npos);
    EXPECT_NE(dump.text.find("Rate:    "), std::string::npos);
    for (const std::string& file : {image, image + ".json", image + ".sha256"}) {
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
  }
}

TEST(ImageProof, HashNoneWritesNoChecksumFile) {
  TempDir dir;
  WriteDiskImage(dir / "card.img", 1024, {});
  std::filesystem::create_directories(dir / "out");
  const Output dump = Shell(Quote(VORSK_EXE) + " --hash none --image " + Quote(dir / "card.img") + " --dest " +
                            Quote(dir / "out") + " dump --store img0");
  ASSERT_EQ(dump.status, 0) << dump.text;
  const std::string image = ImageIn(dir / "out");
  EXPECT_FALSE(std::filesystem::exists(image + ".sha256"));
  EXPECT_TRUE(nlohmann::json::parse(ReadFileBytes(image + ".json"))["sha256"].is_null());
  EXPECT_NE(dump.text.find("SHA-256: not computed (--hash none)"), std::string::npos) << dump.text;
}

// A rescue names the sectors it filled with zeros in the image's report, as store sector numbers.
TEST(ImageProof, ARescueListsTheUnreadableSectorsInTheReport) {
  TempDir dir;
  std::ofstream(dir / "device.json")
      << R"({"stores": [{"device": "DSK1:", "name": "Card", "profile": "SD", "sectors": 1280,
                         "badSectors": [{"first": 100, "count": 3}, {"first": 700, "count": 1}]}],
            "registry": {"SD": "Card"}, "folders": {"Card": {"path": "out"}}})";
  std::filesystem::create_directories(dir / "out");
  const Output dump = Shell(Quote(VORSK_EXE) + " --sim " + Quote(dir / "device.json") + " --rescue dump --store DSK1:");
  EXPECT_EQ(dump.status, 1) << dump.text;
  const std::string image = dir / "out/DSK1_0_655360.img";
  ASSERT_TRUE(std::filesystem::exists(image + ".json")) << dump.text;
  const auto report = nlohmann::json::parse(ReadFileBytes(image + ".json"));
  EXPECT_EQ(report["unreadableRanges"], nlohmann::json::parse(R"([{"first": 100, "count": 3}, {"first": 700, "count": 1}])"))
      << report.dump();
  // The sectors read after the failed ones in the same block are hashed in order with the zeros in between:
  // the report and the checksum file describe the image as it lies on the disk.
  EXPECT_NE(dump.text.find("Done with errors"), std::string::npos) << dump.text;
  EXPECT_EQ(report["sha256"], Sha256sum(image));
  const Output check = Shell("cd " + Quote(dir / "out") + " && sha256sum --strict -c DSK1_0_655360.img.sha256");
  EXPECT_EQ(check.status, 0) << check.text;
}

// A dump of a slow simulated store (five blocks, each read taking a while) stopped by a signal once the
// first block is in IMAGE.part; an earlier IMAGE must come through byte for byte.
TEST(ImageProof, ASignalLeavesOnlyThePartFileAndKeepsTheEarlierImage) {
  struct Case {
    const char* name;
    int signal;
    int exitCode;  // -1: killed
  } cases[] = {{"SIGINT", SIGINT, 130}, {"SIGTERM", SIGTERM, 143}, {"SIGKILL", SIGKILL, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::ofstream(dir / "device.json")
        << R"({"stores": [{"device": "DSK1:", "name": "Card", "profile": "SD", "sectors": 1280}],
              "registry": {"SD": "Card"}, "folders": {"Card": {"path": "out"}}, "readDelayMs": 150})";
    std::filesystem::create_directories(dir / "out");
    const std::string image = dir / "out/DSK1_0_655360.img";
    std::ofstream(image) << "the earlier image";
    const std::string log = dir / "log.txt";
    const std::string command = "exec " + Quote(VORSK_EXE) + " --sim " + Quote(dir / "device.json") +
                                " dump --store DSK1: >" + Quote(log) + " 2>&1";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto partBytes = [&] {
      std::error_code ec;
      const std::uintmax_t size = std::filesystem::file_size(image + ".part", ec);
      return ec ? 0 : size;
    };
    while (partBytes() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(partBytes(), 0u) << ReadFileBytes(log);
    ASSERT_EQ(::kill(pid, c.signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (c.exitCode < 0) {
      EXPECT_TRUE(WIFSIGNALED(status));
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << ReadFileBytes(log);
      EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << ReadFileBytes(log);
      // The signal is acknowledged at once, and the output says why the copy stopped before the boxes.
      const std::string text = ReadFileBytes(log);
      EXPECT_NE(text.find("Stopping after the current block...\n"), std::string::npos) << text;
      const std::string stopped = c.signal == SIGINT ? "Stopped by Ctrl-C\n\n[" : "Stopped by SIGTERM\n\n[";
      EXPECT_NE(text.find(stopped), std::string::npos) << text;
      EXPECT_LT(text.find(stopped), text.find("Done with errors")) << text;
      EXPECT_NE(ReadFileBytes(log).find("Interrupted: the partial image is " + image + ".part ("), std::string::npos)
          << ReadFileBytes(log);
      EXPECT_EQ(nlohmann::json::parse(ReadFileBytes(image + ".json.part"))["outcome"], "interrupted");
      // What was copied is data, not an image, and verify says so.
      const Output verify = Shell(Quote(VORSK_EXE) + " verify " + Quote(image + ".part"));
      EXPECT_EQ(verify.status, 1) << verify.text;
      EXPECT_NE(verify.text.find("is the data of a dump that did not finish: it is not an image (interrupted"),
                std::string::npos) << verify.text;
    }
    EXPECT_EQ(ReadFileBytes(image), "the earlier image");
    // No checksum file promises a hash of the partial image; the report, when there is one, names the
    // SHA-256 of exactly the bytes in IMAGE.part, or none.
    EXPECT_FALSE(std::filesystem::exists(image + ".sha256"));
    EXPECT_FALSE(std::filesystem::exists(image + ".sha256.part"));
    if (c.exitCode >= 0) {
      const auto report = nlohmann::json::parse(ReadFileBytes(image + ".json.part"));
      if (!report["sha256"].is_null()) {
        EXPECT_EQ(report["sha256"], Sha256sum(image + ".part"));
      }
    }
    const std::uint64_t part = partBytes();
    EXPECT_GT(part, 0u);
    EXPECT_LT(part, 655360u);
  }
}

// A second Ctrl-C ends the program at once, even while a read hangs: here the first read of the copy
// takes a minute, and the program must be gone long before that.
TEST(ImageProof, ASecondCtrlCEndsTheProgramWhileAReadHangs) {
  TempDir dir;
  std::ofstream(dir / "device.json")
      << R"({"stores": [{"device": "DSK1:", "name": "Card", "profile": "SD", "sectors": 1280}],
            "registry": {"SD": "Card"}, "folders": {"Card": {"path": "out"}}, "readDelayMs": 60000})";
  std::filesystem::create_directories(dir / "out");
  const std::string log = dir / "log.txt";
  const std::string command = "exec " + Quote(VORSK_EXE) + " --sim " + Quote(dir / "device.json") +
                              " dump --store DSK1: >" + Quote(log) + " 2>&1";
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // The copy has begun once the buffer size is on the panel: its first read is under way.
  const auto begun = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadFileBytes(log).find("Read/Write buffer size") == std::string::npos && std::chrono::steady_clock::now() < begun)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  const auto told = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadFileBytes(log).find("Stopping after the current block...") == std::string::npos &&
         std::chrono::steady_clock::now() < told)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(ReadFileBytes(log).find("Stopping after the current block...\n"), std::string::npos) << ReadFileBytes(log);
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  // Waits up to 30 s, half the read's minute, so that only an end at once passes.
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 3000 && ended == 0; ++i) {
    ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the second Ctrl-C did not end the program while the read hung\n" << ReadFileBytes(log);
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "ends as Ctrl-C ends a program (a shell shows 130)";
}

TEST(ImageProof, VerifyReadsTheImageAndCallsOnlyAWholeMatchIdentical) {
  TempDir dir;
  WriteDiskImage(dir / "card.img", 2048, {{0x0C, 63, 1000}});
  std::filesystem::create_directories(dir / "out");
  const std::string vorsk = Quote(VORSK_EXE) + " --image " + Quote(dir / "card.img");
  ASSERT_EQ(Shell(vorsk + " --dest " + Quote(dir / "out") + " dump --store img0").status, 0);
  const std::string image = ImageIn(dir / "out");
  const std::string good = ReadFileBytes(image);
  ::mkfifo((dir / "fifo").c_str(), 0600);
  std::ofstream(dir / "empty.img");
  std::ofstream(dir / "short.img") << good.substr(0, 512);
  struct Case {
    const char* name;
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"identical to the store", "verify --store img0 " + Quote(image), 0, "verify: identical: 1048576 bytes"},
      {"identical to its report", "verify " + Quote(image), 0, "verify: identical to its report"},
      {"an empty image", "verify --store img0 " + Quote(dir / "empty.img"), 1, "the image is empty"},
      {"a FIFO", "verify --store img0 " + Quote(dir / "fifo"), 2, "is not a regular file or a block device"},
      {"a directory", "verify --store img0 " + Quote(dir.Path()), 2, "is a directory"},
      {"a report without an image's bytes", "verify " + Quote(dir / "short.img"), 2, "no report beside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Output out = Shell("timeout 20 " + vorsk + " " + c.args);
    EXPECT_EQ(out.status, c.status) << out.text;
    EXPECT_NE(out.text.find(c.says), std::string::npos) << out.text;
  }

  // A byte changed while the image's pages are in the cache.
  ASSERT_EQ(Shell("cat " + Quote(image) + " >/dev/null").status, 0);
  std::fstream(image, std::ios::in | std::ios::out | std::ios::binary).seekp(70000).put('X');
  Output out = Shell(vorsk + " verify " + Quote(image));
  EXPECT_EQ(out.status, 1) << out.text;
  EXPECT_NE(out.text.find("differs from its report"), std::string::npos) << out.text;
  out = Shell(vorsk + " verify --store img0 " + Quote(image));
  EXPECT_EQ(out.status, 1) << out.text;
  EXPECT_NE(out.text.find("differs at byte 70000 of the image (bytes 70000 to 70000 differ"), std::string::npos) << out.text;

  // Cut short after the dump: shorter than its report is a difference, never "identical".
  std::filesystem::resize_file(image, 512 * 100);
  out = Shell(vorsk + " verify --store img0 " + Quote(image));
  EXPECT_EQ(out.status, 1) << out.text;
  EXPECT_NE(out.text.find("its report says 1048576"), std::string::npos) << out.text;
}

// Every form of an image: its checksum file lists each file it wrote so that sha256sum -c passes, both
// verify commands read it back (pieces and zstd streams too), and one changed byte is a difference.
TEST(ImageProof, EveryFormPassesItsChecksumsAndVerifyAndAChangedByteDoesNot) {
  struct Case {
    const char* name;
    const char* options;
    const char* form;
  } cases[] = {
      {"sparse", "", "sparse"},
      {"every byte", "--sparse never", "raw"},
      {"compressed", "--compress zstd", "compressed"},
      {"pieces", "--split 300K", "sparse+split"},
      {"compressed pieces", "--compress zstd:1 --split 2K", "compressed+split"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteDiskImage(dir / "card.img", 2048, {{0x0C, 63, 1000}});
    std::filesystem::create_directories(dir / "out");
    const std::string vorsk = Quote(VORSK_EXE) + " --image " + Quote(dir / "card.img") + " ";
    const Output dump = Shell(vorsk + c.options + " --dest " + Quote(dir / "out") + " dump --store img0");
    ASSERT_EQ(dump.status, 0) << dump.text;
    const std::string image = dir / "out/img0_0_1048576.img";
    const auto report = nlohmann::json::parse(ReadFileBytes(image + ".json"));
    EXPECT_EQ(report["form"], c.form);
    ASSERT_FALSE(report["files"].empty());
    // The end block names the files of any other form than one raw file, a path that is there, and the
    // SHA-256 of each file that the checksum file lists.
    EXPECT_EQ(dump.text.find(std::string("Files:   ") + report["files"][0]["name"].get<std::string>()) != std::string::npos,
              std::string(c.form) != "raw") << dump.text;
    const std::size_t at = dump.text.find("Image:   ");
    ASSERT_NE(at, std::string::npos) << dump.text;
    const std::string shown = dump.text.substr(at + 9, dump.text.find_first_of(" \n", at + 9) - at - 9);
    EXPECT_TRUE(std::filesystem::exists(shown)) << shown << "\n" << dump.text;
    EXPECT_NE(dump.text.find("SHA-256: " + report["sha256"].get<std::string>()), std::string::npos) << dump.text;
    for (const auto& file : report["files"]) {
      const std::string line = file["sha256"].get<std::string>() + "  " + file["name"].get<std::string>() + "\n";
      if (file["sha256"] != report["sha256"]) {
        EXPECT_NE(dump.text.find(line), std::string::npos) << line << dump.text;
      }
    }
    // A piece's name stands for its set.
    if (report["files"].size() > 1) {
      const std::string piece = Quote(dir / "out/" + report["files"][0]["name"].get<std::string>());
      for (const std::string verify : {"verify ", "verify --store img0 "}) {
        const Output out = Shell(vorsk + verify + piece);
        EXPECT_EQ(out.status, 0) << verify << out.text;
      }
    }
    const Output check = Shell("cd " + Quote(dir / "out") + " && sha256sum --strict -c img0_0_1048576.img.sha256");
    EXPECT_EQ(check.status, 0) << check.text;
    EXPECT_EQ(std::count(check.text.begin(), check.text.end(), '\n'), static_cast<long>(report["files"].size()));

    for (const std::string verify : {"verify ", "verify --store img0 "}) {
      const Output out = Shell(vorsk + verify + Quote(image));
      EXPECT_EQ(out.status, 0) << verify << out.text;
    }
    // One byte in the middle of the last file changed: a difference, whichever way it is read.
    const std::string last = dir / "out/" + report["files"].back()["name"].get<std::string>();
    const std::string bytes = ReadFileBytes(last);
    ASSERT_FALSE(bytes.empty());
    std::fstream(last, std::ios::in | std::ios::out | std::ios::binary)
        .seekp(static_cast<std::streamoff>(bytes.size() / 2))
        .put(static_cast<char>(bytes[bytes.size() / 2] ^ 0x40));
    for (const std::string verify : {"verify ", "verify --store img0 "}) {
      const Output out = Shell(vorsk + verify + Quote(image));
      EXPECT_EQ(out.status, 1) << verify << out.text;
    }
  }
}

TEST(ImageProof, VerifyNeverCutsAStartSectorTo32Bits) {
  TempDir dir;
  // A sparse store of 2^32 + 2048 sectors, and an image of one zero sector.
  const std::uint64_t sectors = (std::uint64_t{1} << 32) + 2048;
  { std::ofstream(dir / "big.img"); }
  std::error_code ec;
  std::filesystem::resize_file(dir / "big.img", sectors * 512, ec);
  if (ec) GTEST_SKIP() << "no sparse file of 2 TiB here: " << ec.message();
  std::ofstream(dir / "one.img") << std::string(512, '\0');
  const Output out = Shell(Quote(VORSK_EXE) + " --image " + Quote(dir / "big.img") + " verify --store img0 --start " +
                           std::to_string(std::uint64_t{1} << 32) + " " + Quote(dir / "one.img"));
  EXPECT_EQ(out.status, 2) << out.text;
  EXPECT_NE(out.text.find("sectors above 4294967295 cannot be read"), std::string::npos) << out.text;
}

// A second dump of an image that another dump is writing is refused in words that say so; the running
// dump's data is untouched.
TEST(ImageProof, ASecondDumpOfTheSameImageSaysAnotherDumpIsWritingIt) {
  TempDir dir;
  WriteDiskImage(dir / "card.img", 2048, {{0x0C, 63, 1000}});
  std::filesystem::create_directories(dir / "out");
  const std::string part = dir / "out/img0_0_1048576.img.part";
  std::ofstream(part) << "the first dump's data";
  const int first = ::open(part.c_str(), O_WRONLY);
  ASSERT_GE(first, 0);
  ASSERT_EQ(::flock(first, LOCK_EX | LOCK_NB), 0);
  const Output out = Shell(Quote(VORSK_EXE) + " --image " + Quote(dir / "card.img") + " --dest " + Quote(dir / "out") +
                           " dump --store img0");
  ::close(first);
  EXPECT_EQ(out.status, 1) << out.text;
  EXPECT_NE(out.text.find("Another dump is writing this image now"), std::string::npos) << out.text;
  EXPECT_EQ(out.text.find("Broken pipe"), std::string::npos) << out.text;
  EXPECT_EQ(ReadFileBytes(part), "the first dump's data");
}
