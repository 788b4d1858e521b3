// RescueBlock: chunks, then sectors, then retries, then zeros.
#include "rescue/block_rescue.h"

#include <algorithm>
#include <cstring>

std::vector<SectorRun> RescueBlock(const SectorReader& read, std::uint64_t first, std::uint32_t count,
                                   std::uint32_t sectorSize, const RescuePlan& plan, std::uint8_t* buffer) {
  std::vector<SectorRun> bad;
  // A chunk size of 0 is taken as 1; otherwise c would never advance.
  const std::uint32_t chunk = std::max<std::uint32_t>(plan.chunkSectors, 1);
  for (std::uint32_t c = 0; c < count; c += chunk) {
    const std::uint32_t n = std::min(chunk, count - c);
    std::uint8_t* at = buffer + std::uint64_t{c} * sectorSize;
    // A one-sector chunk goes straight to the sector loop, so it is not read twice before its
    // retries.
    if (n > 1 && read(first + c, n, at)) continue;
    for (std::uint32_t s = 0; s < n; ++s) {
      std::uint8_t* sector = at + std::uint64_t{s} * sectorSize;
      bool ok = false;
      // One try plus plan.retries more, stopping at the first success.
      for (std::uint32_t attempt = 0; attempt <= plan.retries && !ok; ++attempt) ok = read(first + c + s, 1, sector);
      if (ok) continue;
      std::memset(sector, 0, sectorSize);
      const std::uint64_t number = first + c + s;
      // Sectors come in ascending order, so a bad sector that directly follows the last run
      // extends it, even across chunks.
      if (!bad.empty() && bad.back().first + bad.back().count == number) {
        ++bad.back().count;
      } else {
        bad.push_back({number, 1});
      }
    }
  }
  return bad;
}
