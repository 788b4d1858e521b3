// The plan of a restore: block maps, planned ranges, capacity probes, differing ranges.
#include <gtest/gtest.h>

#include "restore/restore_plan.h"

namespace {

// Builds a bmap 2.0 document from the given ImageSize, BlockSize and Range elements; BlocksCount
// is fixed at 9 whatever the ranges are, and each value is padded with spaces inside its tag.
std::string Bmap(const std::string& imageSize, const std::string& blockSize, const std::string& ranges) {
  return "<?xml version=\"1.0\" ?>\n<bmap version=\"2.0\">\n <ImageSize> " + imageSize + " </ImageSize>\n <BlockSize> " +
         blockSize + " </BlockSize>\n <BlocksCount> 9 </BlocksCount>\n <BlockMap>\n" + ranges + " </BlockMap>\n</bmap>\n";
}

// One parse case: when ok is true, mapped holds the byte ranges expected from BlockMapBytes;
// otherwise errorPart is a piece of text that the error message must contain.
struct BmapCase {
  const char* name;
  std::string text;
  bool ok;
  std::vector<ByteRange> mapped;
  const char* errorPart;
};

TEST(BlockMapText, ParsesRangesAndRefusesWhatIsNoMap) {
  // With 4096-byte blocks, range 0-1 covers bytes 0 to 8191, giving {0, 8192}. Ranges 4 and 5-6
  // touch, so they become blocks 4 to 6, giving {16384, 12288}. The image of 28672 bytes is
  // exactly 7 blocks. The short chksum values are accepted because digests are not checked in this
  // test.
  const std::string r = "  <Range chksum=\"ab\"> 0-1 </Range>\n  <Range> 4 </Range>\n  <Range chksum=\"cd\">5-6</Range>\n";
  // Worked cases: block 6 starts at 24576, and an image of 27000 bytes leaves it 2424 bytes. An
  // 8192-byte image holds only blocks 0 and 1, so range 1-2 runs past it. With 512-byte blocks,
  // range 1-2 gives {512, 1024}. An ImageSize of 2^64-1, rounded up to a whole block, would wrap,
  // so it is refused as too large.
  const BmapCase cases[] = {
      {"ranges merge where they touch", Bmap("28672", "4096", r), true, {{0, 8192}, {16384, 12288}}, ""},
      {"the last block is cut to the image", Bmap("27000", "4096", "<Range>6</Range>"), true, {{24576, 2424}}, ""},
      {"no ranges: nothing mapped", Bmap("8192", "4096", ""), true, {}, ""},
      {"not a bmap", "<html></html>", false, {}, "not a block map"},
      {"block size not a multiple of 512", Bmap("8192", "1000", ""), false, {}, "BlockSize"},
      {"range past the image", Bmap("8192", "4096", "<Range>1-2</Range>"), false, {}, "past the image"},
      {"ranges out of order", Bmap("28672", "4096", "<Range>3</Range><Range>1</Range>"), false, {}, "out of order"},
      {"range backwards", Bmap("28672", "4096", "<Range>3-1</Range>"), false, {}, "out of order"},
      {"range not a number", Bmap("28672", "4096", "<Range>x</Range>"), false, {}, "not FIRST-LAST"},
      {"image size overflows", Bmap("99999999999999999999999", "4096", ""), false, {}, "ImageSize"},
      {"image size whose last block would wrap", Bmap("18446744073709551615", "4096", ""), false, {}, "too large"},
      {"512-byte blocks", Bmap("2048", "512", "<Range>1-2</Range>"), true, {{512, 1024}}, ""},
      {"format 1.x reads as well", R"(<bmap version="1.3"><ImageSize>8192</ImageSize><BlockSize>4096</BlockSize>)"
                                   "<BlockMap><Range sha1=\"ab\">1</Range></BlockMap></bmap>", true, {{4096, 4096}}, ""},
      {"a later format is refused", R"(<bmap version="3.0"><ImageSize>8192</ImageSize><BlockSize>4096</BlockSize>)"
                                    "<BlockMap></BlockMap></bmap>", false, {}, "not 1.x or 2.x"},
  };
  for (const BmapCase& c : cases) {
    SCOPED_TRACE(c.name);
    BlockMapFile file;
    std::string error;
    // The error is streamed after the check so that a wrong verdict also shows the parser's
    // message.
    EXPECT_EQ(ParseBlockMap(c.text, file, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(BlockMapBytes(file).mapped, c.mapped);
    } else {
      // The expected piece is only looked for in cases that must fail; the empty errorPart of an
      // accepted case is never searched for.
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
  }
}

TEST(BlockMapText, EachRangesSha256IsKeptAsTheMapGivesIt) {
  // Each string has 64 characters, the length of a hex SHA-256 digest.
  const std::string a(64, 'a'), b(64, 'b');
  // Two ranges that touch (merged for writing, not for their digests), one without a SHA-256, and the
  // last cut to the image.
  const std::string ranges = "<Range chksum=\"" + a + "\">0-1</Range><Range chksum=\"" + b + "\">2</Range>" +
                             "<Range>4</Range><Range chksum=\"" + a + "\">6</Range>";
  BlockMapFile file;
  std::string error;
  ASSERT_TRUE(ParseBlockMap(Bmap("27000", "4096", ranges), file, error)) << error;
  const BlockMap map = BlockMapBytes(file);
  // Blocks 0-1 and 2 touch and merge into {0, 12288} for writing. Block 4 stays alone as {16384,
  // 4096}. Block 6 is cut to the image, giving {24576, 2424}.
  EXPECT_EQ(map.mapped, (std::vector<ByteRange>{{0, 12288}, {16384, 4096}, {24576, 2424}}));
  // Digests are kept one per Range that has a chksum and are never merged. The range without a
  // chksum (block 4) has no digest, and the digest of the cut range covers only its 2424 bytes.
  EXPECT_EQ(map.digests, (std::vector<PromisedDigest>{{{0, 8192}, a}, {{8192, 4096}, b}, {{24576, 2424}, a}}));
}

TEST(RestorePlan, MapsDecideWhatIsWrittenClearedOrLeft) {
  // A 100-byte image whose mapped bytes are [10, 30) and [50, 60); the three gaps between and
  // around them are unmapped.
  BlockMap map;
  map.imageBytes = 100;
  map.mapped = {{10, 20}, {50, 10}};
  using A = PlanAction;
  struct Case {
    const char* name;
    const BlockMap* map;
    bool zeroUnmapped;
    std::vector<PlanRange> plan;
  };
  // Without a map the whole image is one Write range. With a map, each gap becomes Leave, or Clear
  // when zeroUnmapped is set. Either way the ranges cover 0 to 100 in order with no holes.
  const Case cases[] = {
      {"no map: everything written", nullptr, false, {{{0, 100}, A::Write}}},
      {"map: the rest left",
       &map,
       false,
       {{{0, 10}, A::Leave}, {{10, 20}, A::Write}, {{30, 20}, A::Leave}, {{50, 10}, A::Write}, {{60, 40}, A::Leave}}},
      {"map with --zero-unmapped: the rest cleared",
       &map,
       true,
       {{{0, 10}, A::Clear}, {{10, 20}, A::Write}, {{30, 20}, A::Clear}, {{50, 10}, A::Write}, {{60, 40}, A::Clear}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MakeRestorePlan(100, c.map, c.zeroUnmapped), c.plan);
  }
  // PlanWithin clips the plan to the window [25, 55). That window cuts the first Write to [25,
  // 30), keeps the Leave range [30, 50) whole, and cuts the second Write to [50, 55).
  const std::vector<PlanRange> within = PlanWithin(MakeRestorePlan(100, &map, false), {25, 30});
  EXPECT_EQ(within, (std::vector<PlanRange>{{{25, 5}, A::Write}, {{30, 20}, A::Leave}, {{50, 5}, A::Write}}));
}

TEST(RestorePlan, BlocksStartWithTheFirstMiBAlone) {
  // The first block read is the first MiB on its own. Later blocks have the given size and start
  // right after it: block 1 at 1 MiB and block 2 at 1 + 4 = 5 MiB.
  EXPECT_EQ(ReadBlock(0, 4 << 20), (ByteRange{0, 1 << 20}));
  EXPECT_EQ(ReadBlock(1, 4 << 20), (ByteRange{1 << 20, 4 << 20}));
  EXPECT_EQ(ReadBlock(2, 4 << 20), (ByteRange{5 << 20, 4 << 20}));
}

TEST(RestorePlan, ProbesDoubleEndAtTheRangesLastBytesAndWhereTheyWrap) {
  const std::uint64_t MiB = 1 << 20;
  // A device smaller than one 4096-byte probe gets no probes at all.
  EXPECT_EQ(ProbeOffsets(100, 4096), std::vector<std::uint64_t>{}) << "less than a probe";
  // The probe starts double (0, 1, 2 and 4 MiB), and a probe is also placed 4096 bytes before 1, 2
  // and 6 MiB. No probe is placed in the last 100 bytes past 6 MiB.
  EXPECT_EQ(ProbeOffsets(6 * MiB + 100, 4096),
            (std::vector<std::uint64_t>{0, MiB - 4096, MiB, 2 * MiB - 4096, 2 * MiB, 4 * MiB, 6 * MiB - 4096}));
  EXPECT_EQ(ProbeOffsets(MiB, 4096), (std::vector<std::uint64_t>{0, MiB - 4096}));
  // For 1 TiB, the last probe ends exactly at the size, and doubling keeps the count under 64.
  const auto big = ProbeOffsets(std::uint64_t{1} << 40, 4096);
  EXPECT_EQ(big.back(), (std::uint64_t{1} << 40) - 4096);
  EXPECT_LT(big.size(), 64u) << "seconds, not hours";
}

TEST(RestorePlan, DifferingRangeSpansFirstToLastDifference) {
  const std::uint8_t a[] = {1, 2, 3, 4, 5, 6};
  const std::uint8_t b[] = {1, 9, 3, 4, 9, 6};
  // The arrays differ at indexes 1 and 4, so the range runs from base 1000 + 1 = 1001 over the 4
  // bytes at indexes 1 to 4.
  EXPECT_EQ(DifferingRange(a, b, 6, 1000), (ByteRange{1001, 4}));
  // Equal buffers give an empty, default ByteRange.
  EXPECT_EQ(DifferingRange(a, a, 6, 1000), (ByteRange{}));
}

}  // namespace
