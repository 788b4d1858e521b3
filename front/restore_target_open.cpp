// Opening a whole disk for a restore, through UDisks2 where the user may not open it.
#include "front/restore_target_open.h"

#include <unistd.h>

#include "platform/linux/udisks/udisks_open.h"
#include "restore/host_target.h"

std::unique_ptr<RestoreTarget> OpenRestoreTarget(const std::string& path, bool noUdisks, std::string& why) {
  auto target = OpenHostTarget(path, why);
  if (target || noUdisks || ::geteuid() == 0 || ::access(path.c_str(), R_OK | W_OK) == 0) return target;
  const FallbackOpen udisks = OpenThroughUdisksForWriting(path);
  if (udisks.fd < 0) {
    why += "; " + udisks.reason;
    return nullptr;
  }
  return OpenHostTarget(path, why, udisks.fd);
}
