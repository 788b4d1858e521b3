// Whole physical drives as restore targets on Windows, the pure part: the drive a --to names, the facts of a
// drive from the system's volumes, and which errors mean that the drive is gone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "restore/target_checks.h"
#include "restore/windows_drives.h"

// The number N of "\\.\PhysicalDriveN" (also "//./PhysicalDriveN", any case); nullopt for any other name.
std::optional<std::uint32_t> PhysicalDriveNumber(const std::string& path);
// The name of physical drive N: "\\.\PhysicalDriveN".
std::string PhysicalDriveName(std::uint32_t number);
// For a name of a volume rather than a drive ("D:", "D:\", "\\.\D:", "\\?\Volume{...}"), the root its
// volume is asked by ("D:\", "\\?\Volume{...}\"); empty for any other name.
std::string VolumeRootOf(const std::string& path);

struct WindowsSystemFacts {
  std::vector<WindowsVolumeInfo> volumes;
  std::string systemFolder;                 // "C:\Windows"
  std::vector<std::uint32_t> systemDisks;   // the drives that hold it
  struct ImageFile {
    std::string path;
    std::vector<std::uint32_t> disks;       // the drives that hold it
  };
  std::vector<ImageFile> imageFiles;
};

// The facts of physical drive `number` of `sizeBytes`, named `path` by the user: its volumes mounted
// somewhere are its mounts ("D:\"), the system's folder or an image file on it are named. Without the
// system's drives every drive is refused: the system's drive cannot be told from the others.
TargetFacts WindowsDriveFacts(const std::string& path, std::uint32_t number, std::uint64_t sizeBytes,
                              const WindowsSystemFacts& system);
// The volumes that lie on drive `number`, in the order of their places on it.
std::vector<WindowsVolumeInfo> VolumesOnDrive(const std::vector<WindowsVolumeInfo>& volumes, std::uint32_t number);

// Whether a failed request's error code says that the drive is gone (unplugged, no medium) rather than that
// the request failed.
bool DriveErrorVanished(std::uint32_t code);
