// The digest a block's read-back is compared with: any change in the written parts shows, nothing else does.
#include <gtest/gtest.h>

#include <vector>

#include "restore/parts_digest.h"

namespace {

// The block's offset on the device. Each part's offset is absolute, and PartsDigest takes kBase to
// find where each part starts in block.data(): 8 << 20 is 8388608, so a part at kBase + 4096
// starts at block.data()[4096].
constexpr std::uint64_t kBase = 8 << 20;

TEST(PartsDigest, ChangesWithEveryWrittenByteAndOnlyWithThem) {
  std::vector<std::uint8_t> block(64 * 1024);
  // Gives each byte a value that depends on its position, so flipping any single byte gives a
  // different block.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::vector<PlanRange> whole{{{kBase, block.size()}, PlanAction::Write}};
  // The first 4 KiB written, the next 4 KiB left alone, the rest cleared (already zeros in the block).
  const std::vector<PlanRange> mapped{{{kBase, 4096}, PlanAction::Write},
                                      {{kBase + 4096, 4096}, PlanAction::Leave},
                                      {{kBase + 8192, block.size() - 8192}, PlanAction::Clear}};
  const std::string digest = PartsDigest(whole, kBase, block.data());
  // Holds for any block whose written bytes are not all zero. An all-zero block gives the
  // five-character "zeros", as the last test shows.
  EXPECT_EQ(digest.size(), 16u);

  struct Change {
    const char* name;
    std::size_t at;
  };
  // Flips the first byte, one in the middle, and the last, so the digest is shown to cover the
  // whole Write part from end to end.
  for (const Change& c : {Change{"first byte", 0}, Change{"a middle byte", 33333}, Change{"last byte", block.size() - 1}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> changed = block;
    // Flipping only the lowest bit is the smallest change a byte can take.
    changed[c.at] ^= 0x01;
    EXPECT_NE(PartsDigest(whole, kBase, changed.data()), digest);
  }
  {
    SCOPED_TRACE("the same bytes at another offset (a write that landed elsewhere)");
    // These are the same 64 KiB, read from the same buffer and with the same base, at an offset
    // 4096 higher. The digest must differ, so the part's offset on the device is part of what is
    // hashed.
    const std::vector<PlanRange> moved{{{kBase + 4096, block.size()}, PlanAction::Write}};
    EXPECT_NE(PartsDigest(moved, kBase + 4096, block.data()), digest);
  }
  {
    SCOPED_TRACE("a Leave part is not part of the digest");
    std::vector<std::uint8_t> cleared = block;
    // The Clear part (8192 to the end) must hold zeros in the block read back. Filling it here
    // gives a digest that is valid under `mapped`.
    std::fill(cleared.begin() + 8192, cleared.end(), 0);
    const std::string mappedDigest = PartsDigest(mapped, kBase, cleared.data());
    // Byte 5000 lies in the Leave part, which covers bytes 4096 to 8191, so changing it must leave
    // the digest as it was.
    cleared[5000] ^= 0xFF;
    EXPECT_EQ(PartsDigest(mapped, kBase, cleared.data()), mappedDigest);
    // Byte 9000 lies in the Clear part. A nonzero byte there must show, even though that part is
    // not compared byte by byte with the image.
    cleared[9000] = 1;
    EXPECT_NE(PartsDigest(mapped, kBase, cleared.data()), mappedDigest) << "a cleared byte that is not zero";
  }
}

TEST(PartsDigest, ZerosAreToldApartWithoutAHash) {
  std::vector<std::uint8_t> block(8192, 0);
  // The Write part covers bytes 0 to 4095 and the Leave part covers 4096 to 8191.
  const std::vector<PlanRange> parts{{{kBase, 4096}, PlanAction::Write}, {{kBase + 4096, 4096}, PlanAction::Leave}};
  block[6000] = 9;  // in the part that is left alone
  // Only the Write part decides whether the result is "zeros". Byte 6000 is nonzero but lies in
  // the Leave part.
  EXPECT_EQ(PartsDigest(parts, kBase, block.data()), "zeros");
  // Byte 100 is in the Write part, so the literal "zeros" no longer applies and a hash is
  // returned.
  block[100] = 1;
  EXPECT_NE(PartsDigest(parts, kBase, block.data()), "zeros");
}

}  // namespace
