// Mapping between the dialog's folder texts and host paths, and the choice of a store's folder.
#include "platform/linux/host_folders.h"

#include <sys/statvfs.h>

#include <algorithm>

std::string FolderFromPath(const std::string& path) {
  // A name holding '\' could not come back unchanged from PathFromFolder, so it gives no folder
  // text.
  if (path.find('\\') != std::string::npos) return {};
  std::string folder = path;
  while (!folder.empty() && folder.front() == '/') folder.erase(folder.begin());
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  // Example: "/media/card/" trims to "media/card", then becomes "media\card".
  std::replace(folder.begin(), folder.end(), '/', '\\');
  return folder;
}

std::uint64_t FreeBytesToCaller(const struct statvfs& st) {
  if (st.f_flag & ST_RDONLY) return 0;
  // Widened to 64 bits before multiplying, so 1000 available blocks of 4096 bytes give 4096000
  // without overflow.
  return std::uint64_t{st.f_bavail} * st.f_frsize;
}

std::string PathFromFolder(const std::string& folder) {
  std::string path = folder;
  std::replace(path.begin(), path.end(), '\\', '/');
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  // Example: "\media\card" becomes "/media/card", then "media/card", then "/media/card".
  return "/" + path;
}

std::string ChooseStoreFolder(const std::vector<dev_t>& devnos, const std::vector<MountEntry>& mounts,
                              const std::string& home, dev_t homeDev,
                              const std::function<std::uint64_t(const std::string&)>& freeBytes) {
  std::string best;
  std::uint64_t bestFree = 0;
  for (const MountEntry& m : mounts) {
    // Skips mounts of other devices and bind mounts whose root is a subdirectory.
    if (m.root != "/" || std::find(devnos.begin(), devnos.end(), m.devno) == devnos.end()) continue;
    std::string candidate = m.mountPoint;
    if (candidate == "/") {
      if (home.empty() || home == "/" || homeDev != m.devno) continue;
      candidate = home;
    }
    if (FolderFromPath(candidate).empty()) continue;
    // A directory listed twice in the mount table is not measured again.
    if (candidate == best) continue;
    const std::uint64_t free = freeBytes(candidate);
    // The strict '>' keeps the earlier candidate on a tie; the first candidate wins even with zero
    // bytes free.
    if (best.empty() || free > bestFree) {
      best = candidate;
      bestFree = free;
    }
  }
  return best;
}
