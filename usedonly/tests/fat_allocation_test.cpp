// The FAT and exFAT readers on volumes built in memory: type from the cluster count, free runs, the
// reasons a volume is read whole.
#include "usedonly/exfat_allocation.h"
#include "usedonly/fat_allocation.h"

#include <gtest/gtest.h>

#include "usedonly/tests/fat_volume.h"

// The rows sit on both sides of each cluster-count boundary, 4084/4085 and 65524/65525. The last
// row has FAT32 fields but a FAT16 count, and must still read as fat16.
TEST(FatAllocation, TheTypeComesFromTheClusterCountAlone) {
  struct Row {
    const char* name;
    std::uint32_t clusters;
    bool fat32Fields;
    const char* type;
  } rows[] = {
      {"fat12_at_its_largest", 4084, false, "fat12"},
      {"fat16_at_its_smallest", 4085, false, "fat16"},
      {"fat16_at_its_largest", 65524, false, "fat16"},
      {"fat32_at_its_smallest", 65525, true, "fat32"},
      {"fat16_count_in_fat32_fields", 5000, true, "fat16"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FatVolume v = MakeFat({row.clusters, 1, 2, row.fat32Fields});
    const FsAllocation a = ReadFatAllocation(v.disk.Reader(), v.disk.bytes);
    EXPECT_EQ(a.wholeReason, "");
    EXPECT_EQ(a.fileSystem, row.type);
    EXPECT_EQ(a.blocks, row.clusters);
    // Nothing is allocated on a fresh volume, so every cluster counts as free.
    EXPECT_EQ(a.freeBlocks, row.clusters);  // nothing allocated
  }
}

TEST(FatAllocation, FreeRunsAreTheClustersEveryFatCopyLeavesFree) {
  // By the boundaries above, these counts give one FAT12, one FAT16 and one FAT32 volume.
  for (std::uint32_t clusters : {3000u, 20000u, 70000u}) {
    SCOPED_TRACE(clusters);
    FatVolume v = MakeFat({clusters, 4, 2, clusters >= 65525});
    v.SetUsed(2, 3);   // clusters 2..4
    v.SetUsed(10, 1);  // cluster 10
    // The second copy alone marks cluster 7: it is read all the same.
    v.SetEntry(1, 7, 0x0FFF7 & (v.bits == 12 ? 0xFFF : 0xFFFFF));
    const FsAllocation a = ReadFatAllocation(v.disk.Reader(), v.disk.bytes);
    ASSERT_EQ(a.wholeReason, "");
    const std::uint64_t cb = v.clusterBytes;
    // Clusters are numbered from 2, so cluster c starts at dataStart + (c - 2) * cb. The last run
    // covers clusters 11 to clusters + 1.
    const std::vector<ByteRange> expected = {
        {v.dataStart + 3 * cb, 2 * cb},  // 5, 6
        {v.dataStart + 6 * cb, 2 * cb},  // 8, 9
        {v.dataStart + 9 * cb, (clusters + 2 - 11) * cb},
    };
    EXPECT_EQ(a.freeRanges, expected);
    // Five clusters are used: 2, 3, 4, 7 and 10.
    EXPECT_EQ(a.freeBlocks, clusters - 5);
    EXPECT_EQ(a.blockSize, cb);
  }
}

TEST(FatAllocation, ReadWholeWithTheReason) {
  struct Row {
    const char* name;
    std::function<void(FatVolume&)> change;
    std::uint64_t partitionShort;  // bytes the partition is shorter than the volume
    const char* reason;
  } rows[] = {
      {"fat32_dirty_byte", [](FatVolume& v) { v.disk.Byte(0x41) |= 1; }, 0, "marked dirty"},
      {"fat16_dirty_byte", [](FatVolume& v) { v.disk.Byte(0x25) |= 1; }, 0, "marked dirty"},
      {"clean_bit_cleared", [](FatVolume& v) { v.SetEntry(0, 1, v.bits == 16 ? 0x7FFF : 0x07FFFFFF); }, 0,
       "marked dirty"},
      {"partition_too_small", [](FatVolume&) {}, 512, "larger than its partition"},
      {"second_fat_unreadable", [](FatVolume& v) { v.disk.failAt = v.fatAt[1] + 10; }, 0, "FAT 2 cannot be read"},
      {"fat_too_short", [](FatVolume& v) { v.disk.Put16(22, 1); }, 0, "too short"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A row named "fat32…" gets a 70000-cluster FAT32 volume. The rest get 20000 clusters, which
    // is FAT16 by the boundaries above.
    const bool fat32 = std::string(row.name).rfind("fat32", 0) == 0;
    FatVolume v = MakeFat({fat32 ? 70000u : 20000u, 1, 2, fat32});
    row.change(v);
    // Passing fewer bytes than the volume has makes the boot sector claim more space than its
    // partition.
    const FsAllocation a = ReadFatAllocation(v.disk.Reader(), v.disk.bytes - row.partitionShort);
    EXPECT_NE(a.wholeReason.find(row.reason), std::string::npos) << a.wholeReason;
    // A volume read whole must also leave no free runs behind.
    EXPECT_TRUE(a.freeRanges.empty());
  }
}

TEST(FatAllocation, OnlyPlausibleBootSectorsLookLikeFat) {
  FatVolume v = MakeFat({3000, 1, 2, false});
  EXPECT_TRUE(LooksLikeFat(v.disk.At(0, 512).data()));
  struct Row {
    const char* name;
    std::size_t at;
    std::uint8_t value;
  } rows[] = {{"no_signature", 510, 0}, {"no_jump", 0, 0x33}, {"sector_size_not_a_power_of_two", 12, 3},
              {"no_reserved_sector", 14, 0}, {"no_fat", 16, 0}, {"cluster_size_not_a_power_of_two", 13, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a fresh copy, so only the one byte it changes differs from the valid
    // sector.
    std::vector<std::uint8_t> sector = v.disk.At(0, 512);
    sector[row.at] = row.value;
    EXPECT_FALSE(LooksLikeFat(sector.data()));
  }
}

namespace {

// An exFAT volume: 512-byte sectors, 8 sectors a cluster, the bitmap in cluster 2, the root in cluster 3.
struct ExfatVolume {
  SparseDisk disk;
  std::uint32_t clusters = 0;
  std::uint64_t fatAt = 0, heapAt = 0, cluster = 4096;

  std::uint64_t ClusterAt(std::uint32_t c) const { return heapAt + (c - 2) * cluster; }
  void SetFat(std::uint32_t c, std::uint32_t v) { disk.Put32(fatAt + c * 4, v); }
  // Bit (c - 2) % 8 of byte (c - 2) / 8 of the bitmap in cluster 2. For example, cluster 12 sets
  // bit 2 of byte 1.
  void SetAllocated(std::uint32_t c) { disk.Byte(ClusterAt(2) + (c - 2) / 8) |= static_cast<std::uint8_t>(1 << ((c - 2) % 8)); }
};

ExfatVolume MakeExfat(std::uint32_t clusters) {
  ExfatVolume v;
  v.clusters = clusters;
  // The FAT holds 4 bytes per entry for clusters + 2 entries, plus one spare sector. For 1000
  // clusters that is 4008 / 512 + 1 = 8 sectors, so the heap starts at sector 136 and the volume
  // has 8136 sectors.
  const std::uint32_t fatOffset = 128, fatLength = (clusters + 2) * 4 / 512 + 1;
  const std::uint32_t heapOffset = fatOffset + fatLength;
  const std::uint64_t volumeSectors = heapOffset + std::uint64_t{clusters} * 8;
  v.disk.bytes = volumeSectors * 512;
  auto& b = v.disk.At(0, 512);
  std::memcpy(&b[3], "EXFAT   ", 8);
  b[510] = 0x55;
  b[511] = 0xAA;
  v.disk.Put64(72, volumeSectors);
  v.disk.Put32(80, fatOffset);
  v.disk.Put32(84, fatLength);
  v.disk.Put32(88, heapOffset);
  v.disk.Put32(92, clusters);
  v.disk.Put32(96, 3);  // root directory
  b[108] = 9;
  b[109] = 3;
  b[110] = 1;
  v.fatAt = std::uint64_t{fatOffset} * 512;
  v.heapAt = std::uint64_t{heapOffset} * 512;
  v.disk.At(v.fatAt, (clusters + 2) * 4);
  v.SetFat(2, 0xFFFFFFFF);  // the bitmap: one cluster
  v.SetFat(3, 0xFFFFFFFF);  // the root: one cluster
  // Root directory: a volume label entry, then the bitmap entry.
  auto& root = v.disk.At(v.ClusterAt(3), 4096);
  root[0] = 0x83;
  root[32] = 0x81;
  v.disk.Put32(v.ClusterAt(3) + 32 + 20, 2);
  // The bitmap entry names cluster 2 as its start, with one bit per cluster rounded up to bytes:
  // 125 bytes for 1000 clusters.
  v.disk.Put64(v.ClusterAt(3) + 32 + 24, (clusters + 7) / 8);
  v.disk.At(v.ClusterAt(2), 4096);
  // The bitmap and root clusters themselves are marked in the bitmap.
  v.SetAllocated(2);
  v.SetAllocated(3);
  return v;
}

}  // namespace

TEST(ExfatAllocation, FreeRunsComeFromTheAllocationBitmap) {
  ExfatVolume v = MakeExfat(1000);
  v.SetAllocated(10);
  v.SetAllocated(11);
  // A contiguous file leaves no trace in the FAT, only in the bitmap.
  const FsAllocation a = ReadExfatAllocation(v.disk.Reader(), v.disk.bytes);
  ASSERT_EQ(a.wholeReason, "");
  EXPECT_EQ(a.fileSystem, "exfat");
  EXPECT_EQ(a.blockSize, 4096u);
  // Allocated clusters are 2, 3, 10 and 11. That leaves runs 4..9 (6 clusters) and 12..1001 (990
  // clusters).
  const std::vector<ByteRange> expected = {{v.ClusterAt(4), 6 * 4096}, {v.ClusterAt(12), (1000 + 2 - 12) * 4096ull}};
  EXPECT_EQ(a.freeRanges, expected);
  EXPECT_EQ(a.freeBlocks, 1000u - 4);
}

TEST(ExfatAllocation, TheRootDirectoryIsFollowedAlongItsChain) {
  ExfatVolume v = MakeExfat(1000);
  // The root's first cluster is full of file entries; the bitmap entry is in its second cluster, 20.
  auto& first = v.disk.At(v.ClusterAt(3), 4096);
  // Filling the first cluster means the reader can find the bitmap entry only by following the FAT
  // from 3 to 20.
  for (std::size_t at = 0; at < 4096; at += 32) first[at] = 0x85;
  v.SetFat(3, 20);
  v.SetFat(20, 0xFFFFFFFF);
  v.SetAllocated(20);
  auto& second = v.disk.At(v.ClusterAt(20), 4096);
  second[0] = 0x81;
  v.disk.Put32(v.ClusterAt(20) + 20, 2);
  v.disk.Put64(v.ClusterAt(20) + 24, 125);
  const FsAllocation a = ReadExfatAllocation(v.disk.Reader(), v.disk.bytes);
  ASSERT_EQ(a.wholeReason, "");
  // Clusters 2, 3 and 20 are allocated.
  EXPECT_EQ(a.freeBlocks, 1000u - 3);
}

TEST(ExfatAllocation, ReadWholeWithTheReason) {
  struct Row {
    const char* name;
    std::function<void(ExfatVolume&)> change;
    std::uint64_t partitionShort;
    const char* reason;
  } rows[] = {
      {"dirty", [](ExfatVolume& v) { v.disk.Put16(106, 2); }, 0, "marked dirty"},
      {"partition_too_small", [](ExfatVolume&) {}, 4096, "larger than its partition"},
      {"no_bitmap_entry", [](ExfatVolume& v) { v.disk.Byte(v.ClusterAt(3) + 32) = 0; }, 0, "no allocation bitmap"},
      {"root_chain_broken",
       [](ExfatVolume& v) {
         auto& root = v.disk.At(v.ClusterAt(3), 4096);
         // With cluster 3's FAT entry set to 0, the reader finds neither an end nor a bitmap entry
         // and cannot go on.
         for (std::size_t at = 0; at < root.size(); at += 32) root[at] = 0x85;  // no end, no bitmap: go on
         v.SetFat(3, 0);
       },
       0, "chain is broken"},
      {"bitmap_too_short", [](ExfatVolume& v) { v.disk.Put64(v.ClusterAt(3) + 32 + 24, 10); }, 0, "length"},
      {"heap_past_the_volume", [](ExfatVolume& v) { v.disk.Put32(92, 5000); }, 0, "do not fit"},
      {"impossible_sector_size", [](ExfatVolume& v) { v.disk.Byte(108) = 20; }, 0, "impossible"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExfatVolume v = MakeExfat(1000);
    row.change(v);
    const FsAllocation a = ReadExfatAllocation(v.disk.Reader(), v.disk.bytes - row.partitionShort);
    EXPECT_NE(a.wholeReason.find(row.reason), std::string::npos) << a.wholeReason;
    EXPECT_TRUE(a.freeRanges.empty());
  }
}
