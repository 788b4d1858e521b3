// Folder limits: which file systems get pieces and which get their zeros written.
#include "platform/linux/folder_limits.h"

#include <gtest/gtest.h>

#include "output/split_size.h"

namespace {

TEST(FolderLimits, FatDriversLimitFilesAndKeepNoHoles) {
  constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* type;
    long bits;
    std::uint64_t maxFile;
    bool holes;
  };
  const Case cases[] = {
      {"vfat", 32, kFatPieceBytes, false},
      {"msdos", 32, kFatPieceBytes, false},
      {"fuse.fusefat", 32, kFatPieceBytes, false},
      {"fuse.fusefat", 0, kFatPieceBytes, false},  // pathconf said nothing: the driver's name decides
      {"exfat", 64, kNone, false},
      {"fuseblk", 32, kNone, false},
      {"ext4", 64, kNone, true},
      {"tmpfs", 32, kNone, true},  // pathconf says 32 for file systems it does not know
      {"xfs", 64, kNone, true},
      {"", 0, kNone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.bits));
    const FolderLimits l = LimitsOfFileSystem(c.type, c.bits);
    EXPECT_EQ(l.maxFileBytes, c.maxFile);
    EXPECT_EQ(l.holes, c.holes);
  }
}

}  // namespace
