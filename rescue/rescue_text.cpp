// The range in an image's name, the read errors worth reading around, the text about unreadable sectors.
#include "rescue/rescue_text.h"

std::optional<std::uint64_t> RangeBytesFromImageName(const std::u16string& path) {
  const size_t slash = path.find_last_of(u'\\');
  const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const std::u16string suffix = u".img";
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  const size_t end = name.size() - suffix.size();
  size_t begin = end;
  while (begin > 0 && name[begin - 1] >= u'0' && name[begin - 1] <= u'9') --begin;
  if (begin == end || begin == 0 || name[begin - 1] != u'_' || end - begin > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    const std::uint64_t digit = name[i] - u'0';
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool IsRescuableReadError(DWORD code) {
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
  for (const SectorRun& r : runs) n += r.count;
  return n;
}

std::string UnreadableText(const std::vector<SectorRun>& runs, const std::string& mapPath) {
  const std::uint64_t sectors = SectorsIn(runs);
  return std::to_string(sectors) + (sectors == 1 ? " sector" : " sectors") + " in " + std::to_string(runs.size()) +
         (runs.size() == 1 ? " range" : " ranges") +
         " could not be read and " + (sectors == 1 ? "was" : "were") + " filled with zeros. The map of the copy is " +
         mapPath;
}
