// The read plan: free runs cut to whole pages and kept from 1 MiB on; requests split into reads and zeros.
#include "usedonly/read_plan.h"

#include <gtest/gtest.h>

namespace {
constexpr std::uint64_t KiB = 1024, MiB = 1024 * 1024;
}

TEST(ReadPlan, FreeRunsBecomeWholePagesOfTheStoreFromOneMebibyteOn) {
  struct Row {
    const char* name;
    // The free runs are given as byte ranges within the partition.
    std::vector<ByteRange> free;
    std::uint64_t partitionStart;
    // Skips are offsets in the store. For example, a partition at sector 63 starts at byte 32256,
    // so its run {0, 2 MiB} spans 32256 to 2129408. Rounded inward to 4 KiB pages, that becomes
    // 32768 to 2125824.
    std::vector<ByteRange> skips;
  } rows[] = {
      {"aligned_run", {{4 * MiB, 2 * MiB}}, 0, {{4 * MiB, 2 * MiB}}},
      {"cut_inward_to_pages", {{4 * MiB + 1, 2 * MiB}}, 0, {{4 * MiB + 4 * KiB, 2 * MiB - 4 * KiB}}},
      // A partition at sector 63: its cluster boundaries are not the store's page boundaries.
      {"partition_at_sector_63", {{0, 2 * MiB}}, 63 * 512, {{32 * KiB, 2 * MiB - 4 * KiB}}},
      {"under_a_mebibyte_is_read", {{4 * MiB, MiB - 4 * KiB}}, 0, {}},
      {"a_mebibyte_after_cutting", {{4 * MiB - 1, MiB + 1}}, 0, {{4 * MiB, MiB}}},
      {"touching_runs_join", {{4 * MiB, 512 * KiB}, {4 * MiB + 512 * KiB, 512 * KiB}}, 0, {{4 * MiB, MiB}}},
      {"unsorted_input", {{10 * MiB, MiB}, {2 * MiB, MiB}}, 0, {{2 * MiB, MiB}, {10 * MiB, MiB}}},
      {"empty_runs_ignored", {{MiB, 0}}, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // SkipRuns should sort the runs, join those that touch, cut them inward to pages and drop any
    // that end up under 1 MiB.
    EXPECT_EQ(SkipRuns(row.free, row.partitionStart), row.skips);
  }
}

TEST(ReadPlan, RequestsSplitIntoReadsAndZeros) {
  // The skips are sorted and do not overlap.
  const std::vector<ByteRange> skips = {{2 * MiB, MiB}, {4 * MiB, 2 * MiB}};
  struct Row {
    const char* name;
    std::uint64_t offset, length;
    // Each piece holds an offset, a length and whether it is read. False means the piece is filled
    // with zeros.
    std::vector<PlanPiece> pieces;
  } rows[] = {
      {"before_any_skip", 0, MiB, {{0, MiB, true}}},
      {"inside_a_skip", 4 * MiB + 4 * KiB, 8 * KiB, {{4 * MiB + 4 * KiB, 8 * KiB, false}}},
      {"across_two_skips", MiB, 7 * MiB,
       {{MiB, MiB, true}, {2 * MiB, MiB, false}, {3 * MiB, MiB, true}, {4 * MiB, 2 * MiB, false}, {6 * MiB, 2 * MiB, true}}},
      {"ends_in_a_skip", 3 * MiB, 2 * MiB, {{3 * MiB, MiB, true}, {4 * MiB, MiB, false}}},
      {"starts_in_a_skip", 5 * MiB, 2 * MiB, {{5 * MiB, MiB, false}, {6 * MiB, MiB, true}}},
      {"after_every_skip", 8 * MiB, 512, {{8 * MiB, 512, true}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SplitRequest(skips, row.offset, row.length), row.pieces);
  }
  // Only skipped bytes inside the span are counted: 1 MiB plus 2 MiB.
  EXPECT_EQ(SkippedBytes(skips, 0, 8 * MiB), 3 * MiB);
}
