// The small rules of a rescue: which read errors a rescue reads around, and what the user is told: where
// the rescue stands, and the sectors that could not be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rescue/rescue_map.h"
#include "rescue/sector_run.h"
#include "storage/records.h"

// False for the errors that say the medium is gone or the request was wrong (no such device, invalid
// handle or parameter, not ready, out of range): reading sector by sector would only fail again for
// every sector. True for every other read error, above all the medium's own (I/O error, data error).
bool IsRescuableReadError(DWORD code);

// Sectors and ranges in a list of unreadable runs.
std::uint64_t SectorsIn(const std::vector<SectorRun>& runs);

// "3 sectors in 2 ranges could not be read and were filled with zeros. The map of the copy is PATH"
std::string UnreadableText(const std::vector<SectorRun>& runs, const std::string& mapPath);

// "rescue: scraping: 61.4 MiB rescued, 1.0 MiB bad, 0 B not tried (98%)": where a rescue stands, for a
// progress line. `phase` as the map's status line has it; `done` of `total` bytes are settled (rescued,
// or bad after the last phase).
std::string RescueProgressText(MapStatus phase, int pass, std::uint64_t rescued, std::uint64_t bad,
                               std::uint64_t untried, std::uint64_t total);
