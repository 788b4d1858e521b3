// The drive names, volume facts and vanishing errors of the Windows restore backend.
#include "restore/windows_drive_facts.h"

#include <algorithm>

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The name without a leading "\\.\", "//./" or "\\?\"; `had` says whether it had one.
std::string WithoutDevicePrefix(const std::string& path, bool& had) {
  for (const char* prefix : {"\\\\.\\", "//./", "\\\\?\\"}) {
    if (path.rfind(prefix, 0) == 0) {
      had = true;
      return path.substr(4);
    }
  }
  had = false;
  return path;
}

bool Holds(const std::vector<std::uint32_t>& disks, std::uint32_t number) {
  return std::find(disks.begin(), disks.end(), number) != disks.end();
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<std::uint32_t> PhysicalDriveNumber(const std::string& path) {
  bool prefixed = false;
  const std::string rest = Lower(WithoutDevicePrefix(path, prefixed));
  const std::string word = "physicaldrive";
  if (!prefixed || rest.rfind(word, 0) != 0) return std::nullopt;
  const std::string digits = rest.substr(word.size());
  // "PhysicalDrive01" is not the name of drive 1: the system would not open it.
  if (digits.empty() || digits.size() > 6 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  std::uint32_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return number;
}

std::string PhysicalDriveName(std::uint32_t number) { return "\\\\.\\PhysicalDrive" + std::to_string(number); }

std::string VolumeRootOf(const std::string& path) {
  bool prefixed = false;
  std::string rest = WithoutDevicePrefix(path, prefixed);
  if (rest.size() >= 2 && IsLetter(rest[0]) && rest[1] == ':' &&
      (rest.size() == 2 || (rest.size() == 3 && (rest[2] == '\\' || rest[2] == '/'))))
    return rest.substr(0, 2) + "\\";
  if (prefixed && Lower(rest).rfind("volume{", 0) == 0) {
    if (rest.back() != '\\') rest += '\\';
    return "\\\\?\\" + rest;
  }
  return "";
}

std::vector<WindowsVolumeInfo> VolumesOnDrive(const std::vector<WindowsVolumeInfo>& volumes, std::uint32_t number) {
  std::vector<WindowsVolumeInfo> on;
  for (const WindowsVolumeInfo& v : volumes)
    if (Holds(v.disks, number)) on.push_back(v);
  std::stable_sort(on.begin(), on.end(), [](const WindowsVolumeInfo& a, const WindowsVolumeInfo& b) { return a.offset < b.offset; });
  return on;
}

TargetFacts WindowsDriveFacts(const std::string& path, std::uint32_t number, std::uint64_t sizeBytes,
                              const WindowsSystemFacts& system) {
  TargetFacts facts;
  facts.path = path;
  facts.sizeBytes = sizeBytes;
  for (const WindowsVolumeInfo& v : VolumesOnDrive(system.volumes, number))
    for (const std::string& point : v.mountPoints) facts.mounts.push_back(point);
  if (Holds(system.systemDisks, number)) facts.systemMount = system.systemFolder;
  // The system lies on some drive: when the volumes do not say which, none is safe to write.
  if (system.systemDisks.empty()) facts.unknown = "which drive holds " + (system.systemFolder.empty() ? std::string("the system") : system.systemFolder);
  for (const WindowsSystemFacts::ImageFile& file : system.imageFiles)
    if (facts.imageFile.empty() && Holds(file.disks, number)) facts.imageFile = file.path;
  return facts;
}

bool DriveErrorVanished(std::uint32_t code) {
  switch (code) {
    case 21:    // ERROR_NOT_READY: no medium, or the drive stopped answering
    case 55:    // ERROR_DEV_NOT_EXIST
    case 433:   // ERROR_NO_SUCH_DEVICE
    case 1110:  // ERROR_MEDIA_CHANGED
    case 1112:  // ERROR_NO_MEDIA_IN_DRIVE
    case 1167:  // ERROR_DEVICE_NOT_CONNECTED
      return true;
    default:
      return false;
  }
}
