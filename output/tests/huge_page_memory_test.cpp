// Large blocks: one freed is handed out again, pages and all, for the next large one it can hold, once,
// and not for one it is far too large for.
#include "output/huge_page_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using huge_pages::AllocateBlock;
using huge_pages::FreeBlock;
using huge_pages::kHugePageBytes;

#ifdef __linux__
// (Elsewhere every block comes from the heap as it is.)
TEST(HugePageMemory, AFreedLargeBlockServesTheNextLargeOneItHolds) {
  // A spare more than twice as large as what is asked for is not handed out: this one, never touched,
  // takes the place of whatever block an earlier test freed.
  FreeBlock(AllocateBlock(64 * kHugePageBytes));
  void* first = AllocateBlock(8 * kHugePageBytes);
  ASSERT_NE(first, nullptr);
  std::memset(first, 0x5a, 8 * kHugePageBytes);  // its pages are in memory now
  FreeBlock(first);
  void* again = AllocateBlock(6 * kHugePageBytes);
  EXPECT_EQ(again, first) << "a smaller large block takes the freed one";
  void* other = AllocateBlock(6 * kHugePageBytes);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, again) << "a block is handed out once";
  FreeBlock(other);
  FreeBlock(again);  // the spare now; `other` went back to the system
  void* larger = AllocateBlock(16 * kHugePageBytes);
  ASSERT_NE(larger, nullptr);
  EXPECT_NE(larger, again) << "the spare cannot hold it";
  void* fits = AllocateBlock(8 * kHugePageBytes);
  EXPECT_EQ(fits, again);
  FreeBlock(fits);
  FreeBlock(larger);
  // Small blocks come from the heap as they are, and a block of less than half the spare's size does not
  // take it: the spare stays for a large one.
  void* small = AllocateBlock(4096);
  ASSERT_NE(small, nullptr);
  EXPECT_NE(small, larger);
  void* half = AllocateBlock(7 * kHugePageBytes);
  ASSERT_NE(half, nullptr);
  EXPECT_NE(half, larger);
  void* large = AllocateBlock(16 * kHugePageBytes);
  EXPECT_EQ(large, larger);
  FreeBlock(small);
  FreeBlock(half);
  FreeBlock(large);
}
#endif

}  // namespace
