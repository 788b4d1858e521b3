// The list of physical drives a restore could write, with the same facts and refusals as the command's.
#include "restore/windows_drive_listing.h"

#include "restore/target_checks.h"
#include "restore/windows_drive_facts.h"
#include "restore/windows_drives.h"

// The system's volumes, system folder and the drives under each image file are read once for the
// whole list, so every drive is checked against the same snapshot.
std::vector<RestoreTargetRow> ListWindowsDrives(const std::vector<std::string>& imageFiles, std::uint64_t imageBytes,
                                                bool unmount, std::uint32_t drives) {
  WindowsDrives& system = HostWindowsDrives();
  WindowsSystemFacts facts;
  facts.volumes = system.Volumes();
  facts.systemFolder = system.SystemFolder();
  // An empty system folder falls back to "C:\", so the drives of the system are always asked of
  // some path.
  facts.systemDisks = system.DisksOfPath(facts.systemFolder.empty() ? "C:\\" : facts.systemFolder);
  for (const std::string& file : imageFiles) facts.imageFiles.push_back({file, system.DisksOfPath(file)});
  std::vector<RestoreTargetRow> rows;
  for (std::uint32_t n = 0; n < drives; ++n) {
    WindowsDriveInfo info;
    std::uint32_t error = 0;
    // The error code is not used here: a drive that does not answer or reports zero bytes is just
    // left out, so the rows may skip numbers (drives 0, 1, 3).
    if (!system.Describe(n, info, error) || info.bytes == 0) continue;
    RestoreTargetRow row;
    row.path = PhysicalDriveName(n);
    row.identity = {info.model, info.serial, info.bytes, n};
    row.sectorSize = info.sectorSize;
    row.removable = info.removable;
    row.facts = WindowsDriveFacts(row.path, n, info.bytes, facts);
    row.refusal = TargetRefusal(row.facts, imageBytes, unmount);
    rows.push_back(std::move(row));
  }
  return rows;
}
