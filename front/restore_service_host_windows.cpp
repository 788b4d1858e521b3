// This machine's physical drives for the restore dialog on Windows: listed with the restore command's facts
// and refusals, opened as the command opens them (checked again, every volume locked and dismounted).
#include "front/restore_service_host.h"

#include "front/restore_access.h"
#include "restore/host_target.h"
#include "restore/host_target_facts.h"
#include "restore/target_summary.h"
#include "restore/windows_drive_listing.h"

HostRestoreService::~HostRestoreService() { Join(); }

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

std::string HostRestoreService::CardSummary(const std::string& device) {
  TargetIdentity id;
  std::string why;
  if (!HostTargetIdentity(device, id, why)) return device + ": " + why + "\n";
  return TargetSummaryText(device, id, HostPartitions(device));
}

bool HostRestoreService::OpenTargets(const std::vector<std::string>& devices, std::vector<RestoreTarget*>& targets,
                                     std::string& why) {
  m_open.clear();
  const RestoreImage& image = *Image();
  for (const std::string& device : devices) {
    // Time spent at the confirmation may have changed what is there: checked again and opened as the
    // command opens a drive, which locks and dismounts its volumes.
    auto target = OpenRestoreTarget(device, image.files, image.bytes, {false, m_noUdisks}, why);
    if (!target) {
      m_open.clear();
      return false;
    }
    const auto listed = m_listed.find(device);
    if (listed == m_listed.end()) {
      why = device + " is no longer the drive that was listed";
      m_open.clear();
      return false;
    }
    const std::string changed = IdentityChange(device, listed->second, target->Identity());
    if (!changed.empty()) {
      why = changed;
      m_open.clear();
      return false;
    }
    m_open.push_back(std::move(target));
  }
  for (auto& t : m_open) targets.push_back(t.get());
  return true;
}

// Closing a drive unlocks its volumes and has the system read its partition table again.
void HostRestoreService::CloseTargets() { m_open.clear(); }
