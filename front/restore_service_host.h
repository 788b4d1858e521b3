// The restore dialog's service over this machine's whole disks: listed from sysfs, checked as the restore
// command checks them, opened by the user's own rights or through UDisks2 (the desktop's password agent).
#pragma once

#include <map>
#include <memory>

#include "front/restore_service_engine.h"

class HostRestoreService : public EngineRestoreService {
 public:
  // `noUdisks`: never ask UDisks2 (only devices the user may open themselves can be written).
  explicit HostRestoreService(bool noUdisks) : m_noUdisks(noUdisks) {}
  ~HostRestoreService() override;

  std::vector<RestoreCard> ListCards(bool all) override;
  std::string CardSummary(const std::string& device) override;

 protected:
  bool OpenTargets(const std::vector<std::string>& devices, std::vector<RestoreTarget*>& targets,
                   std::string& why) override;
  void CloseTargets() override;

 private:
  bool m_noUdisks;
  std::map<std::string, TargetIdentity> m_listed;  // each disk as the last listing showed it
  std::vector<std::unique_ptr<RestoreTarget>> m_open;
};
