// An interrupted rescue (SIGINT to the command line) in each of its phases resumes from its IMAGE.part and
// IMAGE.map.part in that phase and ends with the image an uninterrupted rescue makes: every readable sector,
// zeros exactly in the bad ones.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "rescue/map_file_io.h"
#include "rescue/mapfile_text.h"
#include "tests/failing_disk.h"
#include "tests/host_fixture.h"

namespace {

constexpr DWORD kSectors = 32768;  // 16 MiB

// The map's status line, or nullopt while there is no map to read.
std::optional<MapStatus> MapPhase(const std::string& map) {
  std::string text, error;
  if (!ReadWholeFile(map, text, error)) return std::nullopt;
  const auto parsed = ParseMapfile(text, error);
  if (!parsed) return std::nullopt;
  return parsed->map.currentStatus;
}

TEST(RescueInterrupted, InEachPhaseResumesThereAndEndsWithTheImageOfAnUninterruptedRescue) {
#ifdef VORSK_SANITIZED
  GTEST_SKIP() << "a timed run of the program: once, in the normal build (the layer's paths run sanitized elsewhere)";
#endif
  TempDir dir;
  // Every read takes 2 ms, so that each phase lasts long enough to be interrupted in: a zone of 200 bad
  // sectors, single ones, a flaky pair that reads on its second try, and bad sectors at the very end.
  std::ofstream(dir / "device.json") << R"({
    "stores": [
      { "device": "DSK1:", "profile": "FlashDisk", "sectors": 32768,
        "badSectors": [ { "first": 3000, "count": 200 }, { "first": 9000, "count": 1 },
                        { "first": 15000, "count": 2, "readableAfter": 1 }, { "first": 20000, "count": 2 },
                        { "first": 32760, "count": 8 } ] },
      { "device": "DSK2:", "profile": "SDMemory", "sectors": 1000000 } ],
    "registry": { "FlashDisk": "ResidentFlash", "SDMemory": "Storage Card" },
    "folders": { "Storage Card": { "path": "card" } },
    "readDelayMs": 2 })";
  const std::string image = dir / "card/DSK1_0_16777216.img";
  const std::string command = std::string(VORSK_EXE) + " --sim " + Quote(dir / "device.json") + " --rescue dump --store DSK1:";
  SimDevice healthy;
  healthy.stores.push_back(MakeStore(u"DSK1:", u"FlashDisk", kSectors));
  std::string want = StoreBytes(healthy, 0, 0, kSectors);
  for (auto [first, count] : {std::pair<DWORD, DWORD>{3000, 200}, {9000, 1}, {20000, 2}, {32760, 8}})
    std::fill_n(want.begin() + std::ptrdiff_t{first} * 512, count * 512, '\0');

  for (const MapStatus phase : {MapStatus::NonTried, MapStatus::NonTrimmed, MapStatus::NonScraped, MapStatus::Bad}) {
    SCOPED_TRACE(std::string("interrupted in phase ") + static_cast<char>(phase));
    std::filesystem::remove_all(dir / "card");
    std::filesystem::create_directories(dir / "card");
    pid_t pid = 0;
    std::vector<std::string> args = {"/bin/sh", "-c", "exec " + command + " >/dev/null 2>&1"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
    bool reached = false;
    for (int i = 0; i < 20000 && !reached; ++i) {
      reached = MapPhase(image + ".map.part") == phase;
      if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(reached) << "the map never said the rescue was in this phase";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << "status " << status;
    EXPECT_EQ(MapPhase(image + ".map.part"), phase) << "stopped in the phase it was in";
    // The map keeps its working name until the image is finished.
    EXPECT_FALSE(std::filesystem::exists(image + ".map"));
    ASSERT_FALSE(std::filesystem::exists(image)) << "an interrupted rescue keeps IMAGE.part";
    ASSERT_TRUE(std::filesystem::exists(image + ".part"));

    const Output resumed = Shell(command);
    EXPECT_EQ(resumed.status, 1) << resumed.text;
    EXPECT_NE(resumed.text.find("211 sectors in 4 ranges could not be read and were filled with zeros"), std::string::npos)
        << resumed.text;
    EXPECT_FALSE(std::filesystem::exists(image + ".part"));
    EXPECT_FALSE(std::filesystem::exists(image + ".map.part")) << "the map took its name with the image";
    EXPECT_EQ(MapPhase(image + ".map"), MapStatus::Finished);
    EXPECT_TRUE(ReadFileBytes(image) == want) << "the resumed image differs from an uninterrupted rescue's";
    // The report gives the range's first sector, not the first one the resumed rescue read.
    const auto report = nlohmann::json::parse(ReadFileBytes(image + ".json"));
    EXPECT_EQ(report["firstSector"], 0);
    EXPECT_EQ(report["sectorSize"], 512);
  }
}

}  // namespace
