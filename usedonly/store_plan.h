// The plan of a whole store: its partitions, each one's file system and free runs, and the runs of the
// store that a used-only copy does not read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "usedonly/fs_allocation.h"

// Reads `length` bytes at byte `offset` of the store; false when they cannot be read.
using StoreReader = std::function<bool(std::uint64_t offset, std::size_t length, void* out)>;

struct PlannedPartition {
  std::uint64_t firstSector = 0;
  std::uint64_t sectors = 0;
  FsAllocation allocation;       // fileSystem empty: not a file system this plan knows (read whole)
  std::vector<ByteRange> skips;  // bytes of the store not read, within this partition
};

struct StorePlan {
  std::uint32_t sectorSize = 0;
  std::uint64_t sectors = 0;
  std::string table;  // "mbr", "gpt", "none" (one file system over the whole store), "unknown"
  std::string note;   // why nothing is skipped, where that is the plan as a whole (overlaps, damage)
  std::vector<PlannedPartition> partitions;
  std::vector<ByteRange> skips;  // every partition's skips, sorted
};

// The file system at the start of a partition of `bytes` bytes, and what its allocation structure says.
FsAllocation ReadAllocation(const PartitionReader& read, std::uint64_t bytes);

// Reads the store's partition table (a boot record, or a GUID table behind a protective entry) and each
// partition's allocation. A store whose first sectors hold a file system is one partition. Partitions that
// overlap, leave the store or have no known file system are read whole, as are extended partitions, the
// table, and every gap.
StorePlan BuildStorePlan(const StoreReader& read, std::uint32_t sectorSize, std::uint64_t sectors);
