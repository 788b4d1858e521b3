// FatVolume: a FAT12/16/32 volume built in memory for the tests, its type from the cluster count.
#pragma once

#include <cstdint>

#include "usedonly/tests/sparse_disk.h"

// Describes the volume to build. The cluster count alone chooses FAT12, FAT16 or FAT32 in MakeFat.
struct FatShape {
  std::uint32_t clusters = 100;
  std::uint8_t sectorsPerCluster = 1;
  std::uint8_t fats = 2;
  bool fat32Fields = false;  // sizes in the FAT32 fields, no root directory region
};

struct FatVolume {
  SparseDisk disk;
  int bits = 0;
  // These are the byte offsets of the first two FAT copies on the disk. With one FAT, both entries
  // hold the same offset, so writing both copies writes that one table twice.
  std::uint64_t fatAt[2] = {};
  std::uint64_t dataStart = 0;  // bytes
  std::uint64_t clusterBytes = 0;

  void SetEntry(int copy, std::uint32_t cluster, std::uint32_t value) {
    const std::uint64_t base = fatAt[copy];
    if (bits == 12) {
      // FAT12 packs each entry into 12 bits, one and a half bytes. For example, cluster 5 starts
      // at byte 5 + 2 = 7. An odd cluster takes the high 12 bits of that 16-bit word and keeps the
      // low nibble of its neighbour.
      const std::uint64_t at = base + cluster + cluster / 2;
      std::uint16_t v = static_cast<std::uint16_t>(disk.Byte(at) | disk.Byte(at + 1) << 8);
      v = cluster & 1 ? static_cast<std::uint16_t>((v & 0x000F) | value << 4)
                      : static_cast<std::uint16_t>((v & 0xF000) | (value & 0x0FFF));
      disk.Put16(at, v);
    } else if (bits == 16) {
      disk.Put16(base + cluster * 2, static_cast<std::uint16_t>(value));
    } else {
      disk.Put32(base + cluster * 4, value);
    }
  }
  void SetUsed(std::uint32_t first, std::uint32_t count) {
    for (int copy = 0; copy < 2; ++copy) {
      // The end-of-chain value is cut to the entry width: 0xFF8, 0xFFF8 or 0x0FFFFFF8. Each
      // cluster becomes a one-cluster chain, in both copies.
      for (std::uint32_t c = first; c < first + count; ++c) SetEntry(copy, c, 0x0FFFFFF8 & (bits == 12 ? 0xFFF : bits == 16 ? 0xFFFF : 0x0FFFFFFF));
    }
  }
};

inline FatVolume MakeFat(const FatShape& shape) {
  FatVolume v;
  const std::uint32_t bps = 512;
  const std::uint16_t reserved = shape.fat32Fields ? 32 : 1;
  const std::uint16_t rootEntries = shape.fat32Fields ? 0 : 512;
  // The cluster-count thresholds of the FAT specification decide the type. For example, 20000
  // clusters gives FAT16.
  v.bits = shape.clusters < 4085 ? 12 : shape.clusters < 65525 ? 16 : 32;
  // The size includes entries 0 and 1. For example, 100 clusters on FAT12 gives (102 * 12 + 7) / 8
  // = 153 bytes, which is one sector.
  const std::uint64_t fatBytes = (std::uint64_t{shape.clusters + 2} * v.bits + 7) / 8;
  const std::uint32_t fatSectors = static_cast<std::uint32_t>((fatBytes + bps - 1) / bps);
  // With 512 entries of 32 bytes each, the root directory takes 32 sectors. Without a root region
  // it takes none.
  const std::uint32_t rootSectors = rootEntries * 32 / bps;
  // For example, a FAT12 volume of 100 clusters has its data start at sector 1 + 2 * 1 + 32 = 35.
  const std::uint64_t dataSector = reserved + shape.fats * fatSectors + rootSectors;
  const std::uint64_t total = dataSector + std::uint64_t{shape.clusters} * shape.sectorsPerCluster;
  v.disk.bytes = total * bps;
  auto& b = v.disk.At(0, 512);
  b[0] = 0xEB;
  b[510] = 0x55;
  b[511] = 0xAA;
  v.disk.Put16(11, bps);
  b[13] = shape.sectorsPerCluster;
  v.disk.Put16(14, reserved);
  b[16] = shape.fats;
  v.disk.Put16(17, rootEntries);
  // The 16-bit total field is used only when the total fits and the FAT32 fields are off.
  // Otherwise the 32-bit field is used.
  if (total < 0x10000 && !shape.fat32Fields) v.disk.Put16(19, static_cast<std::uint16_t>(total));
  else v.disk.Put32(32, static_cast<std::uint32_t>(total));
  if (shape.fat32Fields) v.disk.Put32(36, fatSectors);
  else v.disk.Put16(22, static_cast<std::uint16_t>(fatSectors));
  for (int copy = 0; copy < shape.fats; ++copy) {
    v.fatAt[copy] = (reserved + static_cast<std::uint64_t>(copy) * fatSectors) * bps;
    // A zeroed piece covers each whole FAT, so SetEntry finds its bytes there instead of making
    // one-byte pieces.
    v.disk.At(v.fatAt[copy], static_cast<std::size_t>(fatSectors) * bps);
  }
  if (shape.fats == 1) v.fatAt[1] = v.fatAt[0];
  // Entries 0 and 1: media byte, and the clean-shutdown bits set.
  for (int copy = 0; copy < shape.fats; ++copy) {
    v.SetEntry(copy, 0, 0x0FFFFFF8);
    v.SetEntry(copy, 1, 0x0FFFFFFF);
  }
  v.dataStart = dataSector * bps;
  v.clusterBytes = std::uint64_t{shape.sectorsPerCluster} * bps;
  return v;
}

