// The block map: mapped blocks learnt from the image's bytes in order, bmaptool's text, and reading it back.
#include "usedonly/block_map_builder.h"
#include "blockmap/block_map_text.h"

#include <gtest/gtest.h>

#include <string>

#include "output/sha256.h"

namespace {

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t v) { return std::vector<std::uint8_t>(n, v); }

std::string Sha(const std::string& s) { return Sha256Hex(s); }

}  // namespace

TEST(BlockMap, ABlockIsMappedWhenAnyOfItsBytesWasReadAndHashedAsTheImageHasIt) {
  BlockMapBuilder b;
  // Block 0 read; block 1 zeros but for its last 512 bytes, read; blocks 2, 3 zeros; block 4 read and
  // short (the image ends 1000 bytes into it).
  const auto read0 = Bytes(4096, 'a');
  b.Add(read0.data(), read0.size(), true);
  const auto zeros = Bytes(3584, 0);
  b.Add(zeros.data(), zeros.size(), false);
  const auto tail = Bytes(512, 'b');
  b.Add(tail.data(), tail.size(), true);
  const auto free = Bytes(8192, 0);
  b.Add(free.data(), free.size(), false);
  const auto last = Bytes(1000, 'c');
  b.Add(last.data(), last.size(), true);
  EXPECT_EQ(b.Bytes(), 4u * 4096 + 1000);
  const std::vector<MappedRange> ranges = b.Finish();
  const std::vector<MappedRange> expected = {
      {0, 1, Sha(std::string(4096, 'a') + std::string(3584, '\0') + std::string(512, 'b'))},
      {4, 4, Sha(std::string(1000, 'c'))},
  };
  EXPECT_EQ(ranges, expected);
}

TEST(BlockMap, TextCarriesItsOwnChecksumAndReadsBack) {
  const std::vector<MappedRange> ranges = {{0, 5, std::string(64, 'a')}, {9, 9, std::string(64, 'b')}};
  const std::string text = BlockMapText(40000, ranges);
  EXPECT_NE(text.find("<BlocksCount> 10 </BlocksCount>"), std::string::npos);
  EXPECT_NE(text.find("<MappedBlocksCount> 7 </MappedBlocksCount>"), std::string::npos);
  EXPECT_NE(text.find("> 0-5 </Range>"), std::string::npos);
  EXPECT_NE(text.find("> 9 </Range>"), std::string::npos);
  BlockMapFile back;
  std::string error;
  ASSERT_TRUE(ParseBlockMap(text, back, error)) << error;
  EXPECT_EQ(back.imageBytes, 40000u);
  EXPECT_EQ(back.blockBytes, 4096u);
  EXPECT_EQ(back.ranges, ranges);

  struct Row {
    const char* name;
    std::string from, to;
    const char* error;
  } rows[] = {
      {"range_changed", "> 9 </Range>", "> 8 </Range>", "checksum does not match"},
      {"cut_short", "</bmap>\n", "", "checksum does not match"},
      {"other_block_size", "<BlockSize> 4096", "<BlockSize> 512", "checksum does not match"},
      {"checksum_garbled", "<BmapFileChecksum> ", "<BmapFileChecksum> 0", "its own checksum"},
      {"later_version", "version=\"2.0\"", "version=\"3.0\"", "not 1.x or 2.x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string changed = text;
    changed.replace(changed.find(row.from), row.from.size(), row.to);
    EXPECT_FALSE(ParseBlockMap(changed, back, error));
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
  }
}
