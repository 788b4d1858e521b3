// The restore dialog's service over this machine's disks, on every platform: a disk's summary, and the
// ticked disks opened as the restore command opens them. The listing is each platform's own.
#include "front/restore_service_host.h"

#include "front/restore_access.h"
#include "restore/host_target.h"
#include "restore/host_target_facts.h"
#include "restore/target_checks.h"
#include "restore/target_summary.h"

HostRestoreService::~HostRestoreService() { Join(); }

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
    // command opens it (on Windows that locks and dismounts the drive's volumes; on Linux the window has no
    // --unmount, so a mounted card is refused).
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

// Closing a disk lets go of it (on Windows its volumes are unlocked and the system reads its partition
// table again).
void HostRestoreService::CloseTargets() { m_open.clear(); }
