// A run of sectors of a store: the unit in which a rescue tells what it could not read.
#pragma once

#include <cstdint>

struct SectorRun {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  bool operator==(const SectorRun&) const = default;
};
