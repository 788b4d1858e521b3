// Seam paths to this machine's paths, for the simulated device and for the host.
#include "front/real_paths.h"

#include "front/host_source.h"
#include "platform/sim/sim_services.h"

std::function<std::string(const CString&)> RealPaths(StorageServices& services) {
  if (auto* sim = dynamic_cast<SimServices*>(&services)) {
    return [sim](const CString& path) {
      // "\Folder\name": the folder's real directory and the name in it.
      const std::u16string& p = path.str();
      const size_t cut = p.find_last_of(u'\\');
      if (p.empty() || p[0] != u'\\' || cut == 0 || cut == std::u16string::npos) return std::string();
      return sim->RealPath(p.substr(1, cut - 1), CString(p.substr(cut + 1)).ToUtf8());
    };
  }
  return [](const CString& path) { return HostRealPath(path); };
}

std::function<std::string(const CString& folder)> RealFolders(StorageServices& services) {
  // The real path of a file in the folder, without the file's name.
  return [files = RealPaths(services)](const CString& folder) {
    std::string path = files(CString(u"\\") + folder + u"\\x");
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos || cut == 0 ? std::string() : path.substr(0, cut);
  };
}
