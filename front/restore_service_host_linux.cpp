// This machine's disks for the restore dialog on Linux: listed from sysfs, with the restore command's facts
// and refusals.
#include "front/restore_service_host.h"

#include <algorithm>

#include "platform/linux/sysfs_scan.h"
#include "restore/host_target.h"
#include "restore/host_target_facts.h"
#include "restore/target_checks.h"

// Rebuilds the listing from sysfs and records each shown disk's identity in m_listed, which
// OpenTargets compares against the disk it opens. A disk whose identity cannot be read is left out
// of both the rows and m_listed.
std::vector<RestoreCard> HostRestoreService::ListCards(bool all) {
  std::vector<HostStore> disks = ScanBlockDevices("/sys", "/dev");
  // Sorted by kernel name through NaturalLess, so the rows keep the same order from one listing to
  // the next.
  std::sort(disks.begin(), disks.end(), [](const HostStore& a, const HostStore& b) { return NaturalLess(a.kernelName, b.kernelName); });
  const std::vector<std::string> imageFiles = Image() ? Image()->files : std::vector<std::string>{};
  // With no image open, kUnknownSize tells CardRefusalFrom that the image's size is not known.
  const std::uint64_t imageBytes = Image() ? Image()->bytes : kUnknownSize;
  std::vector<RestoreCard> rows;
  // Cleared first, so a disk missing from this listing is refused by OpenTargets as no longer the
  // listed device.
  m_listed.clear();
  for (const HostStore& d : disks) {
    // Image-backed devices are never offered; without `all`, only removable disks are.
    if (d.isImage || (!all && !d.removable)) continue;
    TargetIdentity id;
    std::string why;
    if (!HostTargetIdentity(d.path, id, why)) continue;
    RestoreCard row;
    row.device = d.path;
    row.model = d.storeName;
    row.sizeBytes = id.sizeBytes;
    row.removable = d.removable;
    row.refusal = CardRefusalFrom(HostTargetFacts(d.path, imageFiles), imageBytes);
    rows.push_back(row);
    m_listed[d.path] = id;
  }
  return rows;
}
