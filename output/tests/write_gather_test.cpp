// Gathering small writes into large ones.
#include "output/write_gather.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Eleven 512-byte writes are each below `small` (2048), so every one is copied: each four fill the
// 2048-byte buffer, which is emitted at once, giving two emits, and the last three stay pending as
// 1536 bytes.
TEST(WriteGather, SmallWritesLeaveAsFullBuffersInOrder) {
  std::vector<std::uint8_t> source(512 * 11);
  std::iota(source.begin(), source.end(), 0);
  WriteGather gather(2048, 2048);
  std::vector<std::size_t> sizes;
  std::vector<std::uint8_t> written;
  const WriteGather::Emit emit = [&](const std::uint8_t* d, std::size_t n) {
    sizes.push_back(n);
    written.insert(written.end(), d, d + n);
    return true;
  };
  for (std::size_t i = 0; i < 11; ++i) ASSERT_TRUE(gather.Add(source.data() + i * 512, 512, emit));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2048, 2048}));
  EXPECT_EQ(gather.Pending(), 1536u);
  ASSERT_TRUE(gather.Flush(emit));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2048, 2048, 1536}));
  EXPECT_EQ(written, source);
  // With nothing pending, Flush returns true without calling emit.
  ASSERT_TRUE(gather.Flush(emit));
  EXPECT_EQ(sizes.size(), 3u) << "an empty buffer emits nothing";
}

// With capacity 8192 and small 2048, each 4096-byte write meets an empty buffer, so emit sees the
// caller's own address both times.
TEST(WriteGather, LargeWritesPassThroughUncopied) {
  std::vector<std::uint8_t> block(4096, 7);
  WriteGather gather(8192, 2048);
  std::vector<const std::uint8_t*> seen;
  const WriteGather::Emit emit = [&](const std::uint8_t* d, std::size_t) {
    seen.push_back(d);
    return true;
  };
  ASSERT_TRUE(gather.Add(block.data(), block.size(), emit));
  ASSERT_TRUE(gather.Add(block.data(), block.size(), emit));
  EXPECT_EQ(seen, (std::vector<const std::uint8_t*>{block.data(), block.data()}));
}

TEST(WriteGather, AFailedEmitFailsTheWrite) {
  std::vector<std::uint8_t> block(1024, 1);
  WriteGather gather(2048, 2048);
  const WriteGather::Emit refuse = [](const std::uint8_t*, std::size_t) { return false; };
  // The first 1024 bytes only half fill the 2048-byte buffer, so emit is not called and Add
  // succeeds; the second fills it, and the refused emit fails that Add.
  EXPECT_TRUE(gather.Add(block.data(), 1024, refuse));
  EXPECT_FALSE(gather.Add(block.data(), 1024, refuse));
  // The failed Flush already set the pending count to zero, so this Add copies into an empty
  // buffer and succeeds, and only the Flush fails.
  EXPECT_FALSE(gather.Add(block.data(), 1024, refuse) && gather.Flush(refuse));
}

}  // namespace
