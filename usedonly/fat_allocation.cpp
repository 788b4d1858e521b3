// FAT12/16/32: the boot sector's geometry, the FAT copies, the dirty flags and FSInfo's free count.
#include "usedonly/fat_allocation.h"

#include <algorithm>
#include <vector>

#include "usedonly/little_endian.h"

namespace {

// Clearing the lowest set bit leaves zero only for a power of two: 512 & 511 is 0, but 768 & 767
// is 512. Zero itself is excluded.
bool PowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The boot sector's fields, widened. Sector counts are 64 bits so that their products do not
// overflow.
struct FatGeometry {
  std::uint32_t bytesPerSector = 0, sectorsPerCluster = 0, reserved = 0, fats = 0, rootEntries = 0;
  std::uint64_t totalSectors = 0, fatSectors = 0;
  std::uint64_t dataStart = 0;  // sector
  std::uint64_t clusters = 0;
  int bits = 0;
};

FatGeometry Geometry(const std::uint8_t* b) {
  FatGeometry g;
  g.bytesPerSector = Le16(b + 11);
  g.sectorsPerCluster = b[13];
  g.reserved = Le16(b + 14);
  g.fats = b[16];
  g.rootEntries = Le16(b + 17);
  // A zero 16-bit count means the 32-bit field holds the value.
  g.totalSectors = Le16(b + 19) ? Le16(b + 19) : Le32(b + 32);
  g.fatSectors = Le16(b + 22) ? Le16(b + 22) : Le32(b + 36);
  // The FAT12/16 root directory sits between the FATs and the data. For example, 512 entries of 32
  // bytes on 512-byte sectors take 32 sectors, while FAT32 gives 0 entries and so no sectors.
  const std::uint64_t rootSectors = (std::uint64_t{g.rootEntries} * 32 + g.bytesPerSector - 1) / g.bytesPerSector;
  g.dataStart = g.reserved + g.fats * g.fatSectors + rootSectors;
  // Example: 512-byte sectors, 8 per cluster, 32 reserved, 2 FATs of 1000 sectors, no root entries
  // and 2,000,000 sectors put the data at sector 2032 and give 249746 clusters, so FAT32.
  if (g.totalSectors > g.dataStart) g.clusters = (g.totalSectors - g.dataStart) / g.sectorsPerCluster;
  // The type is the cluster count's alone, whatever the boot sector's label says.
  g.bits = g.clusters < 4085 ? 12 : g.clusters < 65525 ? 16 : 32;
  return g;
}

// FAT12 packs two entries into three bytes: entry 3 is the top 12 bits of bytes 4 and 5, and entry
// 2 is the low 12 bits of bytes 3 and 4. FAT32 drops the top four bits.
std::uint32_t Entry(const std::vector<std::uint8_t>& fat, int bits, std::uint64_t n) {
  if (bits == 12) {
    const std::uint64_t at = n + n / 2;
    const std::uint16_t v = static_cast<std::uint16_t>(fat[at] | fat[at + 1] << 8);
    return n & 1 ? v >> 4 : v & 0x0FFF;
  }
  if (bits == 16) return Le16(&fat[n * 2]);
  return Le32(&fat[n * 4]) & 0x0FFFFFFF;
}

}  // namespace

bool LooksLikeFat(const std::uint8_t* b) {
  // Checks the boot signature, then a jump instruction at byte 0.
  if (b[510] != 0x55 || b[511] != 0xAA) return false;
  if (b[0] != 0xEB && b[0] != 0xE9) return false;
  const std::uint32_t bps = Le16(b + 11);
  const std::uint32_t spc = b[13];
  const std::uint32_t totalSectors = Le16(b + 19) ? Le16(b + 19) : Le32(b + 32);
  const std::uint32_t fatSectors = Le16(b + 22) ? Le16(b + 22) : Le32(b + 36);
  return PowerOfTwo(bps) && bps >= 512 && bps <= 4096 && PowerOfTwo(spc) && spc <= 128 && Le16(b + 14) >= 1 &&
         b[16] >= 1 && b[16] <= 4 && totalSectors > 0 && fatSectors > 0;
}

FsAllocation ReadFatAllocation(const PartitionReader& read, std::uint64_t partitionBytes) {
  FsAllocation a;
  a.source = "FAT";
  std::vector<std::uint8_t> boot(512);
  if (!read(0, boot.size(), boot.data()) || !LooksLikeFat(boot.data())) {
    a.wholeReason = "the boot sector does not parse";
    return a;
  }
  const FatGeometry g = Geometry(boot.data());
  a.fileSystem = g.bits == 12 ? "fat12" : g.bits == 16 ? "fat16" : "fat32";
  a.blockSize = g.bytesPerSector * g.sectorsPerCluster;
  a.blocks = g.clusters;
  // FAT32 entries hold 28 bits, of which the top values are markers.
  if (g.clusters == 0 || g.clusters > 0x0FFFFFF5) {
    a.wholeReason = "the boot sector gives an impossible cluster count";
    return a;
  }
  if (g.totalSectors * g.bytesPerSector > partitionBytes) {
    a.wholeReason = "the file system (" + std::to_string(g.totalSectors * g.bytesPerSector) +
                    " bytes) is larger than its partition (" + std::to_string(partitionBytes) + " bytes)";
    return a;
  }
  const std::uint64_t fatBytes = g.fatSectors * g.bytesPerSector;
  const std::uint64_t entries = g.clusters + 2;
  // Example: a FAT16 FAT of 200 sectors of 512 bytes holds 51200 entries, too few for 60000
  // clusters.
  if (fatBytes * 8 / static_cast<std::uint64_t>(g.bits) < entries) {
    a.wholeReason = "the FAT is too short for " + std::to_string(g.clusters) + " clusters";
    return a;
  }
  // A cluster is free only where every copy of the FAT says so.
  const std::uint64_t usedFatBytes = (entries * g.bits + 7) / 8 + 1;
  std::vector<std::uint8_t> fat(static_cast<std::size_t>(std::min(fatBytes, usedFatBytes)));
  std::vector<bool> used(static_cast<std::size_t>(entries), false);
  for (std::uint32_t copy = 0; copy < g.fats; ++copy) {
    // Copy n starts n FAT sizes after the reserved sectors. Every copy is read into the same
    // buffer, while `used` gathers the marks across all copies.
    const std::uint64_t at = (g.reserved + copy * g.fatSectors) * g.bytesPerSector;
    if (!read(at, fat.size(), fat.data())) {
      a.wholeReason = "FAT " + std::to_string(copy + 1) + " cannot be read";
      return a;
    }
    // The dirty marks are read from the first copy only.
    if (copy == 0) {
      // The clean-shutdown bit of entry 1 (FAT16, FAT32), and the dirty bit Linux keeps in the boot sector.
      const std::uint32_t e1 = Entry(fat, g.bits, 1);
      const bool cleared = (g.bits == 16 && !(e1 & 0x8000)) || (g.bits == 32 && !(e1 & 0x08000000));
      const bool dirtyByte = g.bits != 12 && (boot[g.bits == 32 ? 0x41 : 0x25] & 1);
      if (cleared || dirtyByte) {
        a.wholeReason = "the volume is marked dirty (not cleanly unmounted, or mounted)";
        return a;
      }
    }
    // Entries 0 and 1 are reserved, so clusters are numbered from 2.
    for (std::uint64_t c = 2; c < entries; ++c) {
      if (Entry(fat, g.bits, c) != 0) used[static_cast<std::size_t>(c)] = true;
    }
  }
  const std::uint64_t clusterBytes = a.blockSize;
  const std::uint64_t dataStart = g.dataStart * g.bytesPerSector;
  for (std::uint64_t c = 2; c < entries;) {
    if (used[static_cast<std::size_t>(c)]) {
      ++c;
      continue;
    }
    std::uint64_t end = c;
    while (end < entries && !used[static_cast<std::size_t>(end)]) ++end;
    a.freeBlocks += end - c;
    // Cluster 2 is the first of the data area. With the data at byte 1040384 and 4096-byte
    // clusters, cluster 5 starts at byte 1052672.
    a.freeRanges.push_back({dataStart + (c - 2) * clusterBytes, (end - c) * clusterBytes});
    c = end;
  }
  if (g.bits == 32) {
    std::vector<std::uint8_t> info(512);
    // The FSInfo sector number is at boot byte 48, and zero means there is none.
    const std::uint64_t at = std::uint64_t{Le16(boot.data() + 48)} * g.bytesPerSector;
    // Both signatures must match, and the count must not be 0xFFFFFFFF, which marks it as unknown;
    // otherwise the summary stays absent.
    if (Le16(boot.data() + 48) != 0 && read(at, info.size(), info.data()) && Le32(info.data()) == 0x41615252 &&
        Le32(info.data() + 484) == 0x61417272 && Le32(info.data() + 488) != 0xFFFFFFFF) {
      a.summaryFreeBlocks = Le32(info.data() + 488);
    }
  }
  return a;
}
