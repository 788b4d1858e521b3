// FsAllocation: what one file system's allocation structure says of its partition, and how it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A run of bytes, from the start of whatever it belongs to (a partition, the store).
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool operator==(const ByteRange&) const = default;
};

// Reads `length` bytes at `offset` from the partition's start into `out`; false when they cannot be read.
using PartitionReader = std::function<bool(std::uint64_t offset, std::size_t length, void* out)>;

struct FsAllocation {
  std::string fileSystem;  // "ext2", "ext3", "ext4", "fat12", "fat16", "fat32", "exfat", "ntfs"; empty: unknown
  std::string source;      // which structure the free runs come from ("block bitmap", "FAT", ...)
  std::uint32_t blockSize = 0;  // the allocation unit (block, cluster) in bytes
  std::uint64_t blocks = 0;     // allocation units the structure covers
  // Free units as the allocation structure counts them, and as the file system's summary (superblock,
  // FSInfo, ...) says; the summary is absent where the file system keeps none.
  std::uint64_t freeBlocks = 0;
  std::optional<std::uint64_t> summaryFreeBlocks;
  // Runs of the partition the structure marks free, in order, not overlapping. Empty when copied whole.
  std::vector<ByteRange> freeRanges;
  // Why the partition is copied whole although its file system is known (dirty, mounted, damaged).
  std::string wholeReason;
};
