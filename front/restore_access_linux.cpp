// Taking a Linux block device into use for a restore: its file systems unmounted (as root, else through
// UDisks2), its facts checked again, opened exclusively (itself, else through UDisks2).
#include "front/restore_access.h"

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/udisks/udisks_open.h"
#include "restore/host_target.h"
#include "restore/host_target_facts.h"

namespace {

// Unmounts every file system on the disk `path`, the deepest first: itself as root, else through UDisks2
// (unless `noUdisks`); false with the reason in `why`.
bool UnmountAll(const std::string& path, bool noUdisks, std::string& why) {
  std::vector<HostMount> mounts = HostMountsOn(path);
  std::sort(mounts.begin(), mounts.end(),
            [](const HostMount& a, const HostMount& b) { return a.mountPoint.size() > b.mountPoint.size(); });
  for (const HostMount& m : mounts) {
    if (::umount2(m.mountPoint.c_str(), 0) == 0) continue;
    const int error = errno;
    if (error == EPERM && !noUdisks) {
      const std::string refused = UnmountThroughUdisks(m.source);
      if (refused.empty()) continue;
      why = "cannot unmount " + m.mountPoint + ": " + refused;
      return false;
    }
    why = "cannot unmount " + m.mountPoint + ": " + std::strerror(error) +
          (error == EPERM ? " (unmount it from the desktop, or run as root)" : "");
    return false;
  }
  return true;
}

// Opens a target for writing: itself, else (a user who may not open the node) through UDisks2.
std::unique_ptr<RestoreTarget> OpenTarget(const std::string& path, bool noUdisks, std::string& why) {
  auto target = OpenHostTarget(path, why);
  if (target || noUdisks || ::geteuid() == 0 || ::access(path.c_str(), R_OK | W_OK) == 0) return target;
  const FallbackOpen udisks = OpenThroughUdisksForWriting(path);
  if (udisks.fd < 0) {
    why += "; " + udisks.reason;
    return nullptr;
  }
  return OpenHostTarget(path, why, udisks.fd);
}

}  // namespace

std::unique_ptr<RestoreTarget> OpenRestoreTarget(const std::string& path, const std::vector<std::string>& imageFiles,
                                                 std::uint64_t imageBytes, const TargetAccess& access, std::string& why) {
  if (access.unmount && !UnmountAll(path, access.noUdisks, why)) {
    why = path + ": " + why;
    return nullptr;
  }
  // Unmounting, or time spent at the prompt, may have changed what is there: check again.
  const std::string refusal = TargetRefusal(HostTargetFacts(path, imageFiles), imageBytes, false);
  if (!refusal.empty()) {
    why = refusal;
    return nullptr;
  }
  auto target = OpenTarget(path, access.noUdisks, why);
  if (!target) why = path + " " + why;
  return target;
}
