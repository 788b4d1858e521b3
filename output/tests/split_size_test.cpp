// Piece sizes and piece names of split images.
#include <gtest/gtest.h>

#include "output/piece_names.h"
#include "output/split_size.h"

namespace {

TEST(SplitSize, ParsesBytesAndSuffixes) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> bytes;
  };
  const Case cases[] = {
      {"4294967295", 4294967295u},
      {"512", 512},
      {"4K", 4096},
      {"4k", 4096},
      {"100M", 100ull << 20},
      {"2G", 2ull << 30},
      {"17179869183G", 17179869183ull << 30},  // 2^64 bytes less 2^30: still fits
      {"17179869184G", std::nullopt},          // 2^64
      {"99999999999999999999", std::nullopt},  // past 2^64 before the suffix
      {"511", std::nullopt},                   // below the smallest piece
      {"0", std::nullopt},
      {"", std::nullopt},
      {"G", std::nullopt},
      {"4T", std::nullopt},
      {"4KB", std::nullopt},
      {"-4K", std::nullopt},
      {" 4K", std::nullopt},
      {"4.5G", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseSplitSize(c.text), c.bytes);
  }
}

TEST(PieceNames, ThreeDigitsThenAsManyAsNeeded) {
  EXPECT_EQ(PieceName("/d/a.img", 0), "/d/a.img.000");
  EXPECT_EQ(PieceName("/d/a.img", 42), "/d/a.img.042");
  EXPECT_EQ(PieceName("/d/a.img", 999), "/d/a.img.999");
  EXPECT_EQ(PieceName("/d/a.img", 1000), "/d/a.img.1000");
}

}  // namespace
