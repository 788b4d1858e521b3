// A block map's SHA-256 per range, checked as the image passes by in pieces of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "output/sha256.h"
#include "restore/range_digests.h"

namespace {

// Gives the lowercase hex SHA-256 of image bytes [r.offset, r.End()), which is the form a block
// map promises.
std::string DigestOf(const std::vector<std::uint8_t>& image, ByteRange r) {
  return Sha256Hex(std::string(image.begin() + static_cast<long>(r.offset), image.begin() + static_cast<long>(r.End())));
}

TEST(RangeDigests, EachRangeIsComparedWhereverThePiecesEnd) {
  std::vector<std::uint8_t> image(20000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  // The ranges are bytes 0 to 4095, 8192 to 16383, and 19000 to 19999. The last one ends exactly
  // at the image's end, and the bytes between the ranges belong to no range.
  const std::vector<ByteRange> ranges = {{0, 4096}, {8192, 8192}, {19000, 1000}};
  struct Case {
    const char* name;
    std::size_t changedByte;   // flipped in the image before it passes by (image.size(): none)
    std::size_t wrongPromise;  // the range whose promise is wrong (ranges.size(): none)
    std::string mismatchPart;  // empty: all match
  };
  // Byte 9000 falls inside the second range. Byte 5000 falls in the gap between the first and
  // second ranges, so no promise covers it.
  const Case cases[] = {
      {"all as promised", image.size(), ranges.size(), ""},
      {"a byte changed in the second range", 9000, ranges.size(), "bytes 8192 to 16383 have the SHA-256"},
      {"a byte changed where no range is: not a mismatch", 5000, ranges.size(), ""},
      {"the last range's promise is wrong", image.size(), 2, "bytes 19000 to 19999"},
  };
  for (const Case& c : cases) {
    // Pieces can end inside ranges, on 4 KiB bounds, at odd places, or not at all (the whole image
    // in one piece). For example, with pieces of 7777 the second range is fed from the pieces at
    // 7777 and 15554, split at byte 15553.
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{4096}, std::size_t{7777}, image.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      std::vector<PromisedDigest> promised;
      for (std::size_t i = 0; i < ranges.size(); ++i)
        promised.push_back({ranges[i], i == c.wrongPromise ? std::string(64, 'f') : DigestOf(image, ranges[i])});
      std::vector<std::uint8_t> passing = image;
      if (c.changedByte < passing.size()) passing[c.changedByte] ^= 1;
      // A fresh RangeDigests is made for each piece size. Each one must see the whole image once,
      // in offset order.
      RangeDigests digests(promised);
      for (std::size_t at = 0; at < passing.size(); at += piece) {
        // The last piece is cut to what remains. For example, with 7777-byte pieces, 20000 bytes
        // pass as 7777, 7777 and 4446.
        const std::size_t n = std::min(piece, passing.size() - at);
        digests.Update({at, n}, passing.data() + at);
      }
      if (c.mismatchPart.empty()) {
        EXPECT_EQ(digests.Mismatch(), "");
        EXPECT_EQ(digests.Matched(), ranges.size());
      } else {
        // The message names a range by its first and last byte, both inclusive: 8192 + 8192 - 1 =
        // 16383.
        EXPECT_NE(digests.Mismatch().find(c.mismatchPart), std::string::npos) << digests.Mismatch();
      }
    }
  }
}

}  // namespace
