// Host facts of a restore target on Windows: the drive's size and volumes, the system's folder and the
// image's files by the drives that hold them.
#include "restore/host_target_facts.h"

#include <optional>

#include "restore/windows_drive_facts.h"
#include "restore/windows_drives.h"

namespace {

std::optional<std::uint32_t> DiskOfVolume(WindowsDrives& drives, const std::string& root) {
  std::vector<std::uint32_t> disks;
  if (root.rfind("\\\\?\\", 0) == 0) {
    for (const WindowsVolumeInfo& v : drives.Volumes())
      if (v.device + "\\" == root || v.device == root) disks = v.disks;
  } else {
    disks = drives.DisksOfPath(root);
  }
  if (disks.empty()) return std::nullopt;
  return disks.front();
}

}  // namespace

TargetFacts HostTargetFacts(const std::string& path, const std::vector<std::string>& imageFiles) {
  WindowsDrives& drives = HostWindowsDrives();
  TargetFacts facts;
  facts.path = path;
  const std::optional<std::uint32_t> number = PhysicalDriveNumber(path);
  WindowsDriveInfo info;
  std::uint32_t error = 0;
  // A path that names no physical drive is taken as a volume. partitionOf names the volume's first
  // disk, and a volume that cannot be tied to a disk is not a block device.
  if (!number) {
    // A volume (a drive letter) is a partition of a drive: the drive is what a restore writes.
    const std::string root = VolumeRootOf(path);
    const std::optional<std::uint32_t> disk = root.empty() ? std::nullopt : DiskOfVolume(drives, root);
    if (disk) facts.partitionOf = PhysicalDriveName(*disk);
    else facts.blockDevice = false;
    return facts;
  }
  // A drive that cannot be described counts as no block device, with nothing else gathered.
  if (!drives.Describe(*number, info, error)) {
    facts.blockDevice = false;
    return facts;
  }
  WindowsSystemFacts system;
  system.volumes = drives.Volumes();
  system.systemFolder = drives.SystemFolder();
  system.systemDisks = drives.DisksOfPath(system.systemFolder.empty() ? "C:\\" : system.systemFolder);
  for (const std::string& file : imageFiles) system.imageFiles.push_back({file, drives.DisksOfPath(file)});
  // The drive's facts are built from its size and the system facts gathered here, not read by this
  // function.
  return WindowsDriveFacts(path, *number, info.bytes, system);
}

std::vector<HostMount> HostMountsOn(const std::string& path) {
  std::vector<HostMount> mounts;
  const std::optional<std::uint32_t> number = PhysicalDriveNumber(path);
  if (!number) return mounts;
  // Each mount point of each volume on the drive gives one entry, so a volume without mount points
  // gives none.
  for (const WindowsVolumeInfo& v : VolumesOnDrive(HostWindowsDrives().Volumes(), *number))
    for (const std::string& point : v.mountPoints) mounts.push_back({v.device, point});
  return mounts;
}

std::vector<PartitionSummary> HostPartitions(const std::string& path) {
  std::vector<PartitionSummary> parts;
  const std::optional<std::uint32_t> number = PhysicalDriveNumber(path);
  if (!number) return parts;
  for (const WindowsVolumeInfo& v : VolumesOnDrive(HostWindowsDrives().Volumes(), *number))
    parts.push_back({v.mountPoints.empty() ? v.device : v.mountPoints.front(), v.bytes, v.fileSystem, v.label});
  return parts;
}
