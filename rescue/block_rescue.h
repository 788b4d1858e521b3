// Reading a block again after its read failed: in small chunks, the chunks that fail sector by sector,
// each failing sector tried again a given number of times, and what stays unreadable filled with zeros.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Reads `count` sectors from sector `first` into `buffer`; true when every one of them was read.
using SectorReader = std::function<bool(std::uint64_t first, std::uint32_t count, std::uint8_t* buffer)>;

struct SectorRun {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  bool operator==(const SectorRun&) const = default;
};

struct RescuePlan {
  std::uint32_t chunkSectors = 128;  // sectors read at once before going sector by sector
  std::uint32_t retries = 1;         // further tries of a sector whose read failed
};

// Reads sectors [first, first + count) of `sectorSize` bytes into `buffer` through `read`, as set out
// above. Returns the runs of sectors that could not be read (ascending, each as long as it can be),
// which hold zeros in `buffer`.
std::vector<SectorRun> RescueBlock(const SectorReader& read, std::uint64_t first, std::uint32_t count,
                                   std::uint32_t sectorSize, const RescuePlan& plan, std::uint8_t* buffer);
