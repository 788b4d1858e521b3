// This machine's physical drives for the restore dialog on Windows: listed with the restore command's facts
// and refusals.
#include "front/restore_service_host.h"

#include "restore/windows_drive_listing.h"

std::vector<RestoreCard> HostRestoreService::ListCards(bool all) {
  const std::vector<std::string> imageFiles = Image() ? Image()->files : std::vector<std::string>{};
  const std::uint64_t imageBytes = Image() ? Image()->bytes : kUnknownSize;
  std::vector<RestoreCard> rows;
  m_listed.clear();
  // The window has no --unmount: a drive with a mounted volume is shown as mounted.
  for (const RestoreTargetRow& d : ListWindowsDrives(imageFiles, imageBytes, false)) {
    if (!all && !d.removable) continue;
    RestoreCard row;
    row.device = d.path;
    row.model = d.identity.model;
    row.sizeBytes = d.identity.sizeBytes;
    row.removable = d.removable;
    row.refusal = CardRefusalFrom(d.facts, imageBytes);
    rows.push_back(row);
    m_listed[d.path] = d.identity;
  }
  return rows;
}
