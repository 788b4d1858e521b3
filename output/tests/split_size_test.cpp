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
  EXPECT_EQ(PieceName("/d/a.img", 7, 4), "/d/a.img.0007");
  EXPECT_EQ(PieceName("/d/a.img", 12345, 4), "/d/a.img.12345");
}

// The digits come from the most pieces the image can make: three up to 1000 pieces (as sets were always
// named), then one more for each power of ten, so that every piece name has as many.
TEST(PieceNames, DigitsForTheMostPiecesTheImageCanMake) {
  constexpr std::uint64_t kPiece = 4096;
  const struct {
    const char* what;
    std::uint64_t imageBytes, pieceBytes;
    int digits;
  } cases[] = {
      {"size not known", 0, kPiece, 3},
      {"no pieces", 1 << 20, 0, 3},
      {"one piece", 1, kPiece, 3},
      {"1000 pieces", 1000 * kPiece, kPiece, 3},
      {"1000 pieces and a byte", 1000 * kPiece + 1, kPiece, 4},
      {"3000 pieces", 3000 * kPiece, kPiece, 4},
      {"10000 pieces", 10000 * kPiece, kPiece, 4},
      {"10001 pieces", 10000 * kPiece + 1, kPiece, 5},
      {"2^32 sectors of 4 KiB in 512-byte pieces", (std::uint64_t{1} << 32) * 4096, 512, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PieceDigits(c.imageBytes, c.pieceBytes), c.digits);
  }
}

}  // namespace
