// The rescue map and its mapfile text: marking and merging, the format GNU ddrescue reads, and maps it wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "rescue/mapfile_text.h"
#include "rescue/rescue_map.h"

namespace {

// Short aliases keep the case tables readable; the two other statuses appear only in the random
// test, by their full names.
constexpr MapStatus Q = MapStatus::NonTried;
constexpr MapStatus B = MapStatus::Bad;
constexpr MapStatus F = MapStatus::Finished;

// One call of Mark: `size` bytes from `pos`, given `status`.
struct Mark {
  std::uint64_t pos, size;
  MapStatus status;
};

// A table row: the map's starting size, the marks applied in order, and the exact blocks expected
// once all of them are applied.
struct MarkCase {
  const char* name;
  std::uint64_t size;
  std::vector<Mark> marks;
  std::vector<MapBlock> blocks;
};

// Each case starts from a fresh map. For example, in "a mark over several blocks", the F mark over
// [256, 3256) swallows both bad marks, so only 256 non-tried bytes stay before it and 4096 - 3256
// = 840 after it.
TEST(RescueMap, MarksSplitAndMergeBlocks) {
  const std::vector<MarkCase> cases = {
      {"a new map is one non-tried block", 4096, {}, {{0, 4096, Q}}},
      {"the middle of a block splits it in three", 4096, {{1024, 512, B}}, {{0, 1024, Q}, {1024, 512, B}, {1536, 2560, Q}}},
      {"marks that meet merge", 4096, {{0, 1024, F}, {1024, 1024, F}}, {{0, 2048, F}, {2048, 2048, Q}}},
      {"a copy in order leaves two blocks", 4096, {{0, 512, F}, {512, 512, B}, {1024, 1024, F}, {2048, 2048, F}},
       {{0, 512, F}, {512, 512, B}, {1024, 3072, F}}},
      {"a mark over several blocks replaces them", 4096, {{512, 512, B}, {2048, 512, B}, {256, 3000, F}},
       {{0, 256, Q}, {256, 3000, F}, {3256, 840, Q}}},
      {"a bad range read later turns good", 4096, {{0, 4096, F}, {1024, 512, B}, {1024, 512, F}}, {{0, 4096, F}}},
      {"a mark beyond the end extends the map", 1024, {{2048, 512, F}}, {{0, 2048, Q}, {2048, 512, F}}},
      {"a map of unknown size grows with the copy", 0, {{0, 512, F}, {512, 512, B}}, {{0, 512, F}, {512, 512, B}}},
      {"an empty mark changes nothing", 1024, {{512, 0, B}}, {{0, 1024, Q}}},
      {"a mark of the status a block has changes nothing", 4096, {{1024, 512, Q}}, {{0, 4096, Q}}},
      {"a mark between two blocks of its status joins all three", 4096, {{0, 1024, F}, {2048, 1024, F}, {1024, 1024, F}},
       {{0, 3072, F}, {3072, 1024, Q}}},
      {"a mark of the whole map", 4096, {{512, 512, F}, {0, 4096, B}}, {{0, 4096, B}}},
      {"a mark across the end", 1024, {{512, 1024, B}}, {{0, 512, Q}, {512, 1024, B}}},
      {"a mark past the end continues a block of its status", 1024, {{0, 1024, F}, {1024, 512, F}}, {{0, 1536, F}}},
  };
  // Besides the blocks, every case checks that the map's size equals the sum of its block sizes,
  // so a mark that extends the map cannot leave Size out of step with the blocks.
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    RescueMap map(c.size);
    for (const Mark& m : c.marks) map.Mark(m.pos, m.size, m.status);
    EXPECT_EQ(map.Blocks(), c.blocks);
    std::uint64_t total = 0;
    for (const MapBlock& b : map.Blocks()) total += b.size;
    EXPECT_EQ(map.Size(), total);
  }
}

// Random marks, some past the end, against a map kept byte by byte (a unit of 512): after each, the
// blocks are the runs of equal status of the model.
TEST(RescueMap, MarksAgreeWithAMapKeptByteByByte) {
  // All five statuses are used, so random marks also merge and split blocks of every kind.
  const MapStatus statuses[] = {Q, MapStatus::NonTrimmed, MapStatus::NonScraped, B, F};
  // A fixed seed gives the same marks on every run, so the mark named by the trace can be
  // replayed.
  std::uint64_t seed = 12345;
  const auto next = [&seed](std::uint64_t below) {
    // A linear congruential step; the high bits are taken and reduced modulo `below`, and a slight
    // bias does not matter for this test.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % below;
  };
  RescueMap map(40 * 512);
  std::vector<MapStatus> model(40, Q);
  for (int i = 0; i < 3000; ++i) {
    // `first` lies in 0..47 and `count` in 1..12, so a mark can reach unit 59 of a 40-unit map and
    // many marks extend it; `count` is never 0.
    const std::uint64_t first = next(48), count = 1 + next(12);
    const MapStatus status = statuses[next(5)];
    SCOPED_TRACE("mark " + std::to_string(i) + ": units " + std::to_string(first) + "+" + std::to_string(count));
    map.Mark(first * 512, count * 512, status);
    // The model grows with non-tried units, as Mark does: first 45 with count 3 on 40 units gives
    // 48 units, and units 40..44 stay Q.
    if (first + count > model.size()) model.resize(first + count, Q);
    std::fill_n(model.begin() + static_cast<std::ptrdiff_t>(first), count, status);
    std::vector<MapBlock> want;
    // The expected blocks are the model's runs of equal status in 512-byte units, which is the
    // merged form the map must keep.
    for (std::size_t u = 0; u < model.size(); ++u) {
      if (!want.empty() && want.back().status == model[u]) {
        want.back().size += 512;
      } else {
        want.push_back({u * 512, 512, model[u]});
      }
    }
    // ASSERT stops at the first mismatch, so one wrong mark does not flood the output with
    // failures from every later mark.
    ASSERT_EQ(map.Blocks(), want);
    ASSERT_EQ(map.Size(), model.size() * 512);
  }
}

// Two bad marks over an all-finished map give 1024 + 512 = 1536 bad bytes. Byte 2047 is the last
// bad byte, 2048 the first after it, and 8192 equals Size, so it lies beyond the end and reads as
// non-tried.
TEST(RescueMap, AnswersWhatARescueAsks) {
  RescueMap map(8192);
  map.Mark(0, 8192, F);
  map.Mark(1024, 1024, B);
  map.Mark(4096, 512, B);
  EXPECT_EQ(map.Bytes(B), 1536u);
  EXPECT_EQ(map.Bytes(F), 8192u - 1536u);
  EXPECT_EQ(map.Ranges(B), (std::vector<MapBlock>{{1024, 1024, B}, {4096, 512, B}}));
  EXPECT_EQ(map.StatusAt(0), F);
  EXPECT_EQ(map.StatusAt(1024), B);
  EXPECT_EQ(map.StatusAt(2047), B);
  EXPECT_EQ(map.StatusAt(2048), F);
  EXPECT_EQ(map.StatusAt(8192), Q);
}

// The source used by the format tests: device, first sector 63, 16 sectors of 512 bytes each.
const MapSource kSource{"DSK1:", 63, 16, 512};

// Bad sectors 3..4 become position 0x600, size 0x400; the last block runs from 0xA00 to 16 * 512 =
// 0x2000, so its size is 0x1600. Numbers are 0x-prefixed, eight upper-case hex digits.
TEST(MapfileText, WritesDdrescuesLayoutAndReadsItBack) {
  RescueMap map(16 * 512);
  map.Mark(0, 16 * 512, F);
  map.Mark(3 * 512, 2 * 512, B);
  map.currentPos = 16 * 512;
  map.currentStatus = F;
  // The comment strings become "# " lines in the order given, ahead of the source line.
  const std::string text = FormatMapfile(map, kSource, {"Mapfile. Created by Vorsk", "Finished"});
  EXPECT_EQ(text,
            "# Mapfile. Created by Vorsk\n"
            "# Finished\n"
            "# Vorsk source: first_sector=63 sectors=16 sector_size=512 device=DSK1:\n"
            "# current_pos  current_status  current_pass\n"
            "0x00002000     +               1\n"
            "#      pos        size  status\n"
            "0x00000000  0x00000600  +\n"
            "0x00000600  0x00000400  -\n"
            "0x00000A00  0x00001600  +\n");
  std::string error;
  // The result is empty on failure, with the reason left in `error`.
  const auto back = ParseMapfile(text, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->map.Blocks(), map.Blocks());
  EXPECT_EQ(back->map.currentPos, map.currentPos);
  EXPECT_EQ(back->map.currentStatus, F);
  EXPECT_EQ(back->source, kSource);
}

TEST(MapfileText, ReadsMapsDdrescueWrote) {
  // As ddrescue 1.27 writes them, and as older versions did (no pass; decimal numbers; CRLF).
  const std::string written =
      "# Mapfile. Created by GNU ddrescue version 1.27\n"
      "# Command line: ddrescue -d -r1 /dev/loop3 out.img out.map\n"
      "# Start time:   2026-12-12 08:00:00\n"
      "# Current time: 2026-12-12 08:00:05\n"
      "# Finished\n"
      "# current_pos  current_status  current_pass\n"
      "0x00030000     +               1\n"
      "#      pos        size  status\n"
      "0x00000000  0x00010000  +\n"
      "0x00010000  0x00000200  -\n"
      "0x00010200  0x0001FE00  +\n";
  std::string error;
  auto m = ParseMapfile(written, error);
  ASSERT_TRUE(m) << error;
  // A map without the source line still parses; its source is then empty.
  EXPECT_FALSE(m->source);
  EXPECT_EQ(m->map.Ranges(B), (std::vector<MapBlock>{{0x10000, 0x200, B}}));
  // Size is the sum of the blocks: 0x10000 + 0x200 + 0x1FE00 = 0x30000.
  EXPECT_EQ(m->map.Size(), 0x30000u);

  // The older form: a status line with no pass, decimal numbers, and CRLF line ends.
  m = ParseMapfile("# old\r\n# current_pos  current_status\r\n0 ?\r\n0 1024 +\r\n1024 512 ?\r\n", error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->map.Blocks(), (std::vector<MapBlock>{{0, 1024, F}, {1024, 512, Q}}));
}

// In "past the largest position", the third block starts at the largest 64-bit value and is 2
// bytes long, so its end cannot be represented.
TEST(MapfileText, RefusesWhatIsNoMapWithTheLine) {
  const struct {
    const char* name;
    const char* text;
    const char* error;
  } cases[] = {
      {"empty", "", "no status line: not a mapfile"},
      {"only comments", "# nothing\n\n", "no status line: not a mapfile"},
      {"a block before the status line", "0x0 0x200 +\n", "line 1: expected the status line"},
      {"unknown status", "0 +\n0 512 x\n", "line 2: expected a block"},
      {"a gap", "0 +\n0 512 +\n1024 512 -\n", "line 3: the block does not start where the one before it ends (0x00000200)"},
      {"an overlap", "0 +\n0 512 +\n256 512 -\n", "line 3: the block does not start"},
      {"not from 0", "0 +\n512 512 +\n", "line 2: the block does not start"},
      {"size 0", "0 +\n0 0 +\n", "line 2: a block of size 0"},
      {"a negative number", "0 +\n0 -512 +\n", "line 2: expected a block"},
      {"a number with a tail", "0 +\n0 512k +\n", "line 2: expected a block"},
      {"a number too large", "0 +\n0 0x1FFFFFFFFFFFFFFFF +\n", "line 2: expected a block"},
      {"past the largest position", "0 +\n0 0xFFFFFFFFFFFFFFFF +\n0xFFFFFFFFFFFFFFFF 2 -\n", "line 3: the block runs past"},
      {"a broken source line", "# Vorsk source: first_sector=x\n0 +\n", "line 1: the source line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(ParseMapfile(c.text, error));
    // rfind at position 0 tests that the error begins with the expected text, so only the start of
    // each message is pinned.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

// ddrescue's own tool reads our map and finds the bad sectors we wrote.
TEST(MapfileText, DdrescuelogReadsOurMap) {
  // The shell's `command -v` fails when the tool is absent, and the test is then skipped rather
  // than failed.
  if (std::system("command -v ddrescuelog >/dev/null 2>&1") != 0) GTEST_SKIP() << "ddrescuelog is not installed (Debian's gddrescue)";
  RescueMap map(64 * 512);
  map.Mark(0, 64 * 512, F);
  map.Mark(5 * 512, 3 * 512, B);
  map.Mark(40 * 512, 512, B);
  map.currentPos = 64 * 512;
  map.currentStatus = F;
  // mkstemp fills in the X's and creates the file; its descriptor is closed because the ofstream
  // reopens the file by path.
  char path[] = "/tmp/vorsk-map-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::ofstream(path) << FormatMapfile(map, kSource, {"Mapfile. Created by Vorsk"});
  std::string listed;
  // With 512-byte blocks, the bad bytes [5*512, 8*512) list as 5, 6 and 7, and one more as 40;
  // stderr is merged into the output so it shows on failure.
  FILE* pipe = ::popen((std::string("ddrescuelog -b512 --list-blocks=- ") + path + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256];
  while (std::fgets(line, sizeof(line), pipe)) listed += line;
  const int status = ::pclose(pipe);
  std::string done;
  pipe = ::popen((std::string("ddrescuelog --done-status ") + path + " 2>&1").c_str(), "r");
  while (pipe && std::fgets(line, sizeof(line), pipe)) done += line;
  // pclose yields the command's exit status; the test expects it to be non-zero because the map
  // still has bad blocks.
  const int doneStatus = pipe ? ::pclose(pipe) : -1;
  // The temporary map is removed before the results are checked, so a failed expectation does not
  // leave it behind.
  std::remove(path);
  EXPECT_EQ(status, 0) << listed;
  EXPECT_EQ(listed, "5\n6\n7\n40\n");
  EXPECT_NE(doneStatus, 0) << "a map with bad sectors is no finished rescue: " << done;
}

}  // namespace
