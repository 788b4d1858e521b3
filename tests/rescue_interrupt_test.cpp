// An interrupted rescue (SIGINT to the command line) resumes from its IMAGE.part and IMAGE.map and ends
// with the image an uninterrupted rescue makes: every readable sector, zeros exactly in the bad ones.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "rescue/map_file_io.h"
#include "rescue/mapfile_text.h"
#include "tests/failing_disk.h"
#include "tests/host_fixture.h"

namespace {

constexpr DWORD kSectors = 0x30000;  // 96 MiB: twelve blocks of 8 MiB

TEST(RescueInterrupted, ResumesAndEndsWithTheImageOfAnUninterruptedRescue) {
#ifdef VORSK_SANITIZED
  GTEST_SKIP() << "a timed run of the program: once, in the normal build (the layer's paths run sanitized elsewhere)";
#endif
  TempDir dir;
  // Slow reads: each of the two blocks with bad sectors takes some 4 s to read again in chunks and
  // sectors, so the map is first written (3 s into the copy) after the second block, and the copy is
  // interrupted in the fourth.
  std::ofstream(dir / "device.json") << R"({
    "stores": [
      { "device": "DSK1:", "profile": "FlashDisk", "sectors": 196608,
        "badSectors": [ { "first": 20000, "count": 2 }, { "first": 52000, "count": 3 } ] },
      { "device": "DSK2:", "profile": "SDMemory", "sectors": 1000000 } ],
    "registry": { "FlashDisk": "ResidentFlash", "SDMemory": "Storage Card" },
    "folders": { "Storage Card": { "path": "card" } },
    "readDelayMs": 15 })";
  const std::string image = dir / "card/DSK1_0_100663296.img";
  const std::string command = std::string(VORSK_EXE) + " --sim " + Quote(dir / "device.json") + " --rescue dump --store DSK1:";

  pid_t pid = 0;
  std::vector<std::string> args = {"/bin/sh", "-c", "exec " + command + " >/dev/null 2>&1"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
  // The map keeps its working name IMAGE.map.part until the image is finished.
  const std::string map = image + ".map.part";
  for (int i = 0; i < 400 && !std::filesystem::exists(map); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(std::filesystem::exists(map)) << "the map is written during the copy";
  ASSERT_FALSE(std::filesystem::exists(image + ".map"));
  ASSERT_FALSE(std::filesystem::exists(image)) << "an interrupted rescue keeps IMAGE.part";
  ASSERT_TRUE(std::filesystem::exists(image + ".part"));
  {
    std::string text, error;
    ASSERT_TRUE(ReadWholeFile(map, text, error)) << error;
    const auto map = ParseMapfile(text, error);
    ASSERT_TRUE(map) << error;
    EXPECT_GT(map->map.Bytes(MapStatus::Finished), 0u);
    EXPECT_GT(map->map.Bytes(MapStatus::NonTried), 0u) << "interrupted before the end";
  }

  const Output resumed = Shell(command);
  EXPECT_EQ(resumed.status, 1) << resumed.text;
  EXPECT_NE(resumed.text.find("5 sectors in 2 ranges could not be read and were filled with zeros"), std::string::npos)
      << resumed.text;
  EXPECT_FALSE(std::filesystem::exists(image + ".part"));
  EXPECT_FALSE(std::filesystem::exists(map)) << "the map took its name with the image";
  EXPECT_TRUE(std::filesystem::exists(image + ".map"));

  SimDevice healthy;
  healthy.stores.push_back(MakeStore(u"DSK1:", u"FlashDisk", kSectors));
  std::string want = StoreBytes(healthy, 0, 0, kSectors);
  for (auto [first, count] : {std::pair<DWORD, DWORD>{20000, 2}, {52000, 3}})
    std::fill_n(want.begin() + std::ptrdiff_t{first} * 512, count * 512, '\0');
  EXPECT_TRUE(ReadFileBytes(image) == want) << "the resumed image differs from an uninterrupted rescue's";
}

}  // namespace
