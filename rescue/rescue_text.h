// The small rules of a rescue: the range an image's name states, which read errors a rescue reads
// around, and what the user is told about the sectors that could not be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rescue/block_rescue.h"
#include "storage/records.h"

// The byte length of the range an image holds, as its name states it: the number before ".img" at the
// end of every image name ("DSK1_0_1048576.img", "DSK1_Part00_0_1048576.img", "DSK1_Hidden_32256_512.img").
// A folder in front of the name ("\Folder\...") is skipped. nullopt for any other name.
std::optional<std::uint64_t> RangeBytesFromImageName(const std::u16string& path);

// False for the errors that say the medium is gone or the request was wrong (no such device, invalid
// handle or parameter, not ready, out of range): reading sector by sector would only fail again for
// every sector. True for every other read error, above all the medium's own (I/O error, data error).
bool IsRescuableReadError(DWORD code);

// Sectors and ranges in a list of unreadable runs.
std::uint64_t SectorsIn(const std::vector<SectorRun>& runs);

// "3 sectors in 2 ranges could not be read and were filled with zeros. The map of the copy is PATH"
std::string UnreadableText(const std::vector<SectorRun>& runs, const std::string& mapPath);
