// What every file system's allocation reader must hold to, whatever the partition holds: reads only
// inside the partition, and free runs in order, inside it, accounted for, or none with a reason.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "usedonly/fs_allocation.h"

namespace fuzz_allocation {

inline void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// The partition a fuzz input describes: one byte of options, then the partition's first bytes. Option
// bits 0-1 make the partition longer than the input (zeros past it: 1 MiB, 64 MiB, 4 GiB), so that a
// geometry that a short input cannot hold is still read. It is never shorter than 4 KiB: the plan reads
// a partition's first 4 KiB before it picks a reader.
struct Partition {
  std::vector<std::uint8_t> bytes;
  std::uint64_t size = 0;

  Partition(const std::uint8_t* data, std::size_t length) {
    const std::uint8_t options = length ? data[0] : 0;
    if (length) bytes.assign(data + 1, data + length);
    static constexpr std::uint64_t kSizes[] = {0, 1ull << 20, 64ull << 20, 4ull << 30};
    size = std::max<std::uint64_t>({bytes.size(), kSizes[options & 3], 4096});
  }

  PartitionReader Reader() const {
    return [this](std::uint64_t offset, std::size_t length, void* out) {
      Require(offset <= size && length <= size - offset);  // never past the partition
      // Reads of a huge zero partition stay cheap: they are refused past 256 MiB of one request.
      if (length > (256u << 20)) return false;
      auto* to = static_cast<std::uint8_t*>(out);
      std::memset(to, 0, length);
      if (offset < bytes.size()) {
        std::memcpy(to, bytes.data() + offset, std::min<std::size_t>(length, bytes.size() - static_cast<std::size_t>(offset)));
      }
      return true;
    };
  }
};

inline void Check(const FsAllocation& a, std::uint64_t partitionBytes) {
  if (!a.wholeReason.empty()) {
    Require(a.freeRanges.empty());
    return;
  }
  Require(a.blockSize > 0);
  Require(a.freeBlocks <= a.blocks);
  std::uint64_t end = 0, bytes = 0;
  for (const ByteRange& r : a.freeRanges) {
    Require(r.length > 0);
    Require(r.offset >= end);  // in order, not overlapping
    Require(r.offset <= partitionBytes && r.length <= partitionBytes - r.offset);
    end = r.offset + r.length;
    bytes += r.length;
  }
  Require(bytes == a.freeBlocks * a.blockSize);
}

}  // namespace fuzz_allocation
