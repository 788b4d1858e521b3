// The read errors worth reading around, the text about unreadable sectors.
#include "rescue/rescue_text.h"

#include <cstdio>

bool IsRescuableReadError(DWORD code) {
  // Codes are matched by number alone, so one value stands for a Windows error and an errno of the
  // same number at once (6 is both); any code not listed, 0 included, falls to the default and
  // counts as rescuable.
  switch (code) {
    case 6:    // ERROR_INVALID_HANDLE; ENXIO: the device is gone or the range left it
    case 9:    // EBADF
    case 19:   // ENODEV
    case 21:   // ERROR_NOT_READY
    case 22:   // EINVAL
    case 27:   // ERROR_SECTOR_NOT_FOUND: past the store's end
    case 87:   // ERROR_INVALID_PARAMETER
    case 123:  // ENOMEDIUM
      return false;
    default:
      return true;
  }
}

std::uint64_t SectorsIn(const std::vector<SectorRun>& runs) {
  std::uint64_t n = 0;
  // An empty list gives 0; nothing here merges runs, so overlapping or repeated runs are counted
  // once for each time they appear.
  for (const SectorRun& r : runs) n += r.count;
  return n;
}

std::string UnreadableText(const std::vector<SectorRun>& runs, const std::string& mapPath) {
  const std::uint64_t sectors = SectorsIn(runs);
  // "sector" and "was" follow the sector count, "range" the run count: runs {10, 2} and {40, 1}
  // give "3 sectors in 2 ranges ... were", one run {7, 1} gives "1 sector in 1 range ... was", and
  // an empty list gives "0 sectors in 0 ranges ... were".
  return std::to_string(sectors) + (sectors == 1 ? " sector" : " sectors") + " in " + std::to_string(runs.size()) +
         (runs.size() == 1 ? " range" : " ranges") +
         " could not be read and " + (sectors == 1 ? "was" : "were") + " filled with zeros. The map of the copy is " +
         mapPath;
}

namespace {

std::string Bytes(std::uint64_t n) {
  char text[32];
  if (n < 1024) {
    std::snprintf(text, sizeof(text), "%llu B", static_cast<unsigned long long>(n));
  } else {
    const char* unit = "KiB";
    // Below 1024 the count is exact; from there it is divided by 1024 and stepped up one unit
    // while it is still 1024 or more, stopping at TiB. For 64 << 20 that is 65536 KiB, then 64
    // MiB, printed "64.0 MiB".
    double v = static_cast<double>(n) / 1024;
    for (const char* next : {"MiB", "GiB", "TiB"}) {
      if (v < 1024) break;
      v /= 1024;
      unit = next;
    }
    std::snprintf(text, sizeof(text), "%.1f %s", v, unit);
  }
  return text;
}

}  // namespace

std::string RescueProgressText(MapStatus phase, int pass, std::uint64_t rescued, std::uint64_t bad,
                               std::uint64_t untried, std::uint64_t total) {
  std::string what;
  switch (phase) {
    case MapStatus::NonTried: what = "copying, pass " + std::to_string(pass); break;
    case MapStatus::NonTrimmed: what = "trimming"; break;
    case MapStatus::NonScraped: what = "scraping"; break;
    case MapStatus::Bad: what = "retrying, pass " + std::to_string(pass); break;
    // Finished and any other status land here.
    default: what = "finished"; break;
  }
  // Only the untried bytes count against the percentage, truncated: 64 MiB total with 2 MiB - 64
  // KiB untried gives 96 (96.9 truncated). A zero total gives 100 and avoids dividing by zero.
  const std::uint64_t percent = total == 0 ? 100 : (total - untried) * 100 / total;
  return "rescue: " + what + ": " + Bytes(rescued) + " rescued, " + Bytes(bad) + " bad, " + Bytes(untried) +
         " not tried (" + std::to_string(percent) + "%)";
}
