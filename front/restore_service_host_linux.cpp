// This machine's disks for the restore dialog: sysfs for the list, the restore command's checks and opening.
#include "front/restore_service_host.h"

#include <algorithm>

#include "front/restore_access.h"
#include "platform/linux/sysfs_scan.h"
#include "restore/host_target.h"
#include "restore/host_target_facts.h"
#include "restore/target_checks.h"
#include "restore/target_summary.h"

HostRestoreService::~HostRestoreService() { Join(); }

std::vector<RestoreCard> HostRestoreService::ListCards(bool all) {
  std::vector<HostStore> disks = ScanBlockDevices("/sys", "/dev");
  std::sort(disks.begin(), disks.end(), [](const HostStore& a, const HostStore& b) { return NaturalLess(a.kernelName, b.kernelName); });
  const std::vector<std::string> imageFiles = Image() ? Image()->files : std::vector<std::string>{};
  const std::uint64_t imageBytes = Image() ? Image()->bytes : kUnknownSize;
  std::vector<RestoreCard> rows;
  m_listed.clear();
  for (const HostStore& d : disks) {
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
    // command does (the window has no --unmount: a mounted card is refused).
    auto target = OpenRestoreTarget(device, image.files, image.bytes, {false, m_noUdisks}, why);
    if (!target) {
      m_open.clear();
      return false;
    }
    const auto listed = m_listed.find(device);
    if (listed == m_listed.end()) {
      why = device + " is no longer the device that was listed";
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

void HostRestoreService::CloseTargets() { m_open.clear(); }
