// The block map: mapped blocks learnt from the image's bytes in order, bmaptool's text, and reading it back.
#include "usedonly/block_map_builder.h"
#include "blockmap/block_map_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// However the image's bytes arrive (whole blocks, runs that start or end inside a block, single
// blocks), the map is the one its bytes and read flags make: a block is mapped when any of its bytes was
// read, and each run of mapped blocks is hashed as the image holds it.
TEST(BlockMap, TheMapIsTheSameHoweverTheBytesArrive) {
  struct Piece {
    std::uint64_t length;
    bool read;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
  } cases[] = {
      {"whole blocks read, then free, then read", {{3 * 4096, true}, {5 * 4096, false}, {2 * 4096, true}}},
      {"a read run that starts and ends inside blocks", {{1000, false}, {3 * 4096 + 500, true}, {9000, false}}},
      {"one block read between long free runs", {{64 * 4096, false}, {4096, true}, {64 * 4096, false}}},
      {"read runs touching across a block's middle", {{6000, true}, {4096, true}, {2192, false}, {4096, true}}},
      {"free bytes inside a block that is read", {{4096, true}, {100, false}, {3996, false}, {3 * 4096, true}}},
      {"the image ends inside a free block after a read run", {{2 * 4096, true}, {4096 + 17, false}}},
      {"the image ends inside a read block", {{4096, false}, {4096 + 5, true}}},
      {"only free", {{10 * 4096 + 3, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The image: each piece read holds bytes of its own, each free one zeros.
    std::string image;
    std::vector<bool> blockRead;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const Piece& p = c.pieces[i];
      for (std::uint64_t k = 0; k < p.length; ++k) {
        const std::uint64_t at = image.size();
        image.push_back(p.read ? static_cast<char>('A' + (i + k) % 26) : '\0');
        if (blockRead.size() <= at / 4096) blockRead.push_back(false);
        if (p.read) blockRead[at / 4096] = true;
      }
    }
    std::vector<MappedRange> expected;
    for (std::uint64_t block = 0; block < blockRead.size(); ++block) {
      if (!blockRead[block]) continue;
      if (!expected.empty() && expected.back().last + 1 == block) {
        expected.back().last = block;
      } else {
        expected.push_back({block, block, {}});
      }
    }
    for (MappedRange& r : expected) {
      const std::uint64_t end = std::min<std::uint64_t>((r.last + 1) * 4096, image.size());
      r.sha256 = Sha(image.substr(r.first * 4096, end - r.first * 4096));
    }
    BlockMapBuilder b;
    std::uint64_t at = 0;
    for (const Piece& p : c.pieces) {
      b.Add(reinterpret_cast<const std::uint8_t*>(image.data()) + at, p.length, p.read);
      at += p.length;
    }
    EXPECT_EQ(b.Bytes(), image.size());
    EXPECT_EQ(b.Finish(), expected);
  }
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
