// What the plan read, kept and served again: ranges joined where they touch, bytes held already not
// kept twice, a limit on what is kept, and a request of the copy cut into bytes from memory and gaps.
#include "usedonly/plan_reads.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Bytes that name their own offset, so that a byte served from the wrong place shows.
std::vector<std::uint8_t> StoreBytes(std::uint64_t offset, std::uint64_t length) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
  for (std::uint64_t i = 0; i < length; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((offset + i) * 7 + 3);
  return out;
}

void Keep(PlanReads& reads, std::uint64_t offset, std::uint64_t length) {
  const std::vector<std::uint8_t> bytes = StoreBytes(offset, length);
  reads.Keep(offset, bytes.data(), bytes.size());
}

}  // namespace

TEST(PlanReads, KeepsWhatWasReadAndServesTheRestAsGaps) {
  struct Case {
    const char* name;
    std::vector<ByteRange> kept;  // in the order the plan read them
    std::uint64_t limit;
    ByteRange request;
    std::vector<ByteRange> gaps;
    std::uint64_t keptBytes;
  } cases[] = {
      {"nothing kept: all of it is a gap", {}, 1000, {100, 50}, {{100, 50}}, 0},
      {"held whole", {{0, 200}}, 1000, {100, 50}, {}, 200},
      {"two reads that touch are one range", {{0, 100}, {100, 100}}, 1000, {50, 100}, {}, 200},
      {"a read overlapping the one before keeps only what is new", {{0, 100}, {50, 100}}, 1000, {0, 150}, {}, 150},
      {"a read overlapping the one after is cut there and joined", {{100, 100}, {50, 100}}, 1000, {50, 150}, {}, 150},
      {"a read inside a kept range keeps nothing", {{0, 100}, {20, 10}}, 1000, {0, 100}, {}, 100},
      {"gaps before, between and after kept ranges", {{100, 50}, {200, 50}}, 1000, {50, 250}, {{50, 50}, {150, 50}, {250, 50}}, 100},
      {"past the limit nothing more is kept", {{0, 60}, {100, 60}}, 100, {0, 200}, {{60, 140}}, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanReads reads(c.limit);
    for (const ByteRange& k : c.kept) Keep(reads, k.offset, k.length);
    EXPECT_EQ(reads.KeptBytes(), c.keptBytes);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.request.length), 0xEE);
    EXPECT_EQ(reads.Serve(c.request.offset, c.request.length, out.data()), c.gaps);
    // Every byte outside the gaps is the store's own.
    const std::vector<std::uint8_t> want = StoreBytes(c.request.offset, c.request.length);
    for (std::uint64_t i = 0; i < c.request.length; ++i) {
      const std::uint64_t at = c.request.offset + i;
      bool inGap = false;
      for (const ByteRange& g : c.gaps) inGap = inGap || (g.offset <= at && at < g.offset + g.length);
      if (!inGap) {
        ASSERT_EQ(out[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)]) << "byte " << at;
      }
    }
  }
}

TEST(PlanReads, FindsOnlyWhatOneRangeHoldsAndForgetsWhatTheCopyPassed) {
  PlanReads reads;
  Keep(reads, 0, 4096);
  Keep(reads, 16384, 65536);
  std::vector<std::uint8_t> out(512);
  EXPECT_TRUE(reads.Find(512, 512, out.data()));
  EXPECT_EQ(out, StoreBytes(512, 512));
  EXPECT_FALSE(reads.Find(3584, 1024, out.data())) << "past the end of the first range";
  EXPECT_FALSE(reads.Find(8192, 512, out.data())) << "between the ranges";

  // Short ranges are dropped once the plan is made; the copy passing a range forgets it.
  reads.DropShorterThan(65536);
  EXPECT_FALSE(reads.Find(512, 512, out.data()));
  EXPECT_EQ(reads.KeptBytes(), 65536u);
  reads.ForgetBefore(16384 + 65535);
  EXPECT_EQ(reads.KeptBytes(), 65536u) << "not passed whole yet";
  reads.ForgetBefore(16384 + 65536);
  EXPECT_EQ(reads.KeptBytes(), 0u);
}
