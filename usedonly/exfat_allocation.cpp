// exFAT: the boot sector, the root directory's chain, the allocation bitmap of the active FAT.
#include "usedonly/exfat_allocation.h"

#include <cstring>
#include <vector>

#include "usedonly/little_endian.h"

namespace {

// The FAT entry value that ends a cluster chain.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFF;
constexpr std::uint8_t kBitmapEntry = 0x81;

}  // namespace

// Checks the file-system name at offset 3, that bytes 11 to 63 are all zero, and the 0x55 0xAA
// signature at 510 and 511. It reads 512 bytes from `b`.
bool LooksLikeExfat(const std::uint8_t* b) {
  if (std::memcmp(b + 3, "EXFAT   ", 8) != 0 || b[510] != 0x55 || b[511] != 0xAA) return false;
  for (int i = 11; i < 64; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

// Each failure returns `a` with wholeReason set, keeping whatever fields were filled so far.
// `read` takes a byte offset from the partition's start, a length and a buffer.
FsAllocation ReadExfatAllocation(const PartitionReader& read, std::uint64_t partitionBytes) {
  FsAllocation a;
  a.fileSystem = "exfat";
  a.source = "allocation bitmap";
  std::vector<std::uint8_t> boot(512);
  if (!read(0, boot.size(), boot.data()) || !LooksLikeExfat(boot.data())) {
    a.wholeReason = "the boot sector does not parse";
    return a;
  }
  const std::uint8_t* b = boot.data();
  const unsigned sectorShift = b[108], clusterShift = b[109];
  // The shifts are powers of two. Sector shift 9 to 12 means 512 to 4096 bytes, and a combined
  // shift of at most 25 caps a cluster at 32 MiB. For example, shifts 9 and 3 give 512-byte
  // sectors and 4 KiB clusters.
  if (sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > 25) {
    a.wholeReason = "the boot sector gives an impossible sector or cluster size";
    return a;
  }
  const std::uint64_t sector = std::uint64_t{1} << sectorShift;
  const std::uint64_t cluster = sector << clusterShift;
  const std::uint64_t volumeSectors = Le64(b + 72);
  const std::uint64_t fatOffset = Le32(b + 80), fatLength = Le32(b + 84);
  const std::uint64_t heapOffset = Le32(b + 88), clusters = Le32(b + 92);
  const std::uint32_t rootCluster = Le32(b + 96);
  const std::uint16_t flags = Le16(b + 106);
  const unsigned fats = b[110];
  a.blockSize = static_cast<std::uint32_t>(cluster);
  a.blocks = clusters;
  if (flags & 2) {
    a.wholeReason = "the volume is marked dirty (not cleanly unmounted, or mounted)";
    return a;
  }
  // Compares in sectors rather than multiplying volumeSectors by the sector size, so a huge
  // volumeSectors cannot overflow the test.
  if (volumeSectors > partitionBytes / sector) {
    a.wholeReason = "the file system (" + std::to_string(volumeSectors * sector) +
                    " bytes) is larger than its partition (" + std::to_string(partitionBytes) + " bytes)";
    return a;
  }
  // The FATs must lie before the cluster heap and the heap inside the volume. The FAT must hold
  // one 4-byte entry per cluster plus the two entries before cluster 2.
  if (fats < 1 || fats > 2 || clusters == 0 || heapOffset + (clusters << clusterShift) > volumeSectors ||
      fatOffset + fats * fatLength > heapOffset || fatLength * sector / 4 < clusters + 2) {
    a.wholeReason = "the boot sector's regions do not fit the volume";
    return a;
  }
  // With two FATs, bit 0 of the flags names the active one; with one FAT it is FAT 0.
  const unsigned activeFat = fats == 2 ? (flags & 1) : 0;
  // Only the first clusters + 2 entries are read, so the vector can be indexed by cluster number
  // directly.
  std::vector<std::uint8_t> fat(static_cast<std::size_t>((clusters + 2) * 4));
  if (!read((fatOffset + activeFat * fatLength) * sector, fat.size(), fat.data())) {
    a.wholeReason = "the FAT cannot be read";
    return a;
  }
  // Cluster numbers start at 2. Example: heap at sector 2048 with 512-byte sectors and 4 KiB
  // clusters puts cluster 2 at 1 MiB and cluster 3 at 1 MiB + 4096.
  auto clusterAt = [&](std::uint64_t c) { return (heapOffset << sectorShift) + (c - 2) * cluster; };
  auto valid = [&](std::uint64_t c) { return c >= 2 && c < clusters + 2; };

  // The root directory, cluster by cluster along its chain, up to its end-of-directory entry.
  std::uint32_t bitmapFirst = 0;
  std::uint64_t bitmapBytes = 0;
  bool found = false, ended = false;
  std::vector<std::uint8_t> dir(static_cast<std::size_t>(cluster));
  std::uint64_t c = rootCluster;
  // Walking more steps than there are clusters means the chain loops, so the walk stops instead of
  // running forever.
  for (std::uint64_t steps = 0; !found && !ended; ++steps) {
    if (!valid(c) || steps > clusters) {
      a.wholeReason = "the root directory's cluster chain is broken";
      return a;
    }
    if (!read(clusterAt(c), dir.size(), dir.data())) {
      a.wholeReason = "the root directory cannot be read";
      return a;
    }
    for (std::size_t at = 0; at + 32 <= dir.size(); at += 32) {
      const std::uint8_t type = dir[at];
      // An entry type of 0 marks the end of the directory, so no later entry is looked at.
      if (type == 0) {
        ended = true;
        break;
      }
      // The bitmap of the active FAT: flag bit 0 says which of two it is.
      if (type == kBitmapEntry && (dir[at + 1] & 1) == activeFat) {
        bitmapFirst = Le32(&dir[at + 20]);
        bitmapBytes = Le64(&dir[at + 24]);
        found = true;
        break;
      }
    }
    // The next cluster is followed only while the search goes on; reaching kEndOfChain ends the
    // directory.
    const std::uint32_t next = Le32(&fat[static_cast<std::size_t>(c) * 4]);
    if (!found && !ended) {
      if (next == kEndOfChain) ended = true;
      c = next;
    }
  }
  if (!found) {
    a.wholeReason = "the root directory names no allocation bitmap";
    return a;
  }
  // The bitmap needs at least one bit per cluster, rounded up to whole bytes, and may exceed that
  // by at most one cluster.
  if (bitmapBytes < (clusters + 7) / 8 || bitmapBytes > (clusters + 7) / 8 + cluster) {
    a.wholeReason = "the allocation bitmap's length does not fit the cluster count";
    return a;
  }
  // The bitmap, along its own chain.
  std::vector<std::uint8_t> bitmap;
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(cluster));
  c = bitmapFirst;
  // Whole clusters are appended, so the bitmap may run past bitmapBytes. Only bits below
  // `clusters` are read.
  for (std::uint64_t steps = 0; bitmap.size() < bitmapBytes; ++steps) {
    if (!valid(c) || steps > clusters) {
      a.wholeReason = "the allocation bitmap's cluster chain is broken";
      return a;
    }
    if (!read(clusterAt(c), piece.size(), piece.data())) {
      a.wholeReason = "the allocation bitmap cannot be read";
      return a;
    }
    bitmap.insert(bitmap.end(), piece.begin(), piece.end());
    c = Le32(&fat[static_cast<std::size_t>(c) * 4]);
  }
  // Bit i, least significant bit first within each byte, tells whether cluster i + 2 is in use.
  auto allocated = [&](std::uint64_t i) { return (bitmap[static_cast<std::size_t>(i / 8)] >> (i % 8)) & 1; };
  // Runs of free clusters are merged into ranges of byte offset and length. Bits 1 1 0 0 0 1 give
  // one range at cluster 4 of three clusters.
  for (std::uint64_t i = 0; i < clusters;) {
    if (allocated(i)) {
      ++i;
      continue;
    }
    std::uint64_t end = i;
    while (end < clusters && !allocated(end)) ++end;
    a.freeBlocks += end - i;
    a.freeRanges.push_back({clusterAt(i + 2), (end - i) * cluster});
    i = end;
  }
  return a;
}
