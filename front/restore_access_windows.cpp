// Taking a Windows physical drive into use for a restore: its facts checked again, then every volume on it
// locked and dismounted as the drive is opened. A volume mounted at a drive letter or folder is dismounted
// only with --unmount; without it the check refuses the drive.
#include "front/restore_access.h"

#include "restore/host_target.h"
#include "restore/host_target_facts.h"

std::unique_ptr<RestoreTarget> OpenRestoreTarget(const std::string& path, const std::vector<std::string>& imageFiles,
                                                 std::uint64_t imageBytes, const TargetAccess& access, std::string& why) {
  // Time spent at the prompt may have changed what is there: check again.
  const std::string refusal = TargetRefusal(HostTargetFacts(path, imageFiles), imageBytes, access.unmount);
  if (!refusal.empty()) {
    why = refusal;
    return nullptr;
  }
  auto target = OpenHostTarget(path, why);
  if (!target) why = path + " " + why;
  return target;
}
