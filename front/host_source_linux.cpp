// This machine's stores on Linux: block devices, image files, mounted file systems, UDisks2 for a device
// the user may not read.
#include "front/host_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "front/host_output_hooks.h"
#include "platform/linux/folder_limits.h"
#include "platform/linux/host_folders.h"
#include "platform/linux/host_services.h"
#include "platform/linux/udisks/udisks_open.h"

std::unique_ptr<StorageServices> MakeHostServices(const CliOptions& options, std::string& error, NoticeSink notice) {
  HostOptions host;
  host.images = options.images;
  host.dests = options.dests;
  // A device the user may not read is asked of UDisks2, which lets polkit decide. The dialog may say
  // only that the store cannot be opened: the reason goes to the notices, once.
  // list opens every store to read its partition table: it asks no one, so that it never brings up a
  // password prompt per disk; a store it cannot read is listed with the reason.
  if (!options.noUdisks && options.command != CommandKind::List) {
    auto told = std::make_shared<std::set<std::string>>();
    host.openDenied = [notice, told](const std::string& device) {
      FallbackOpen opened = OpenThroughUdisks(device);
      if (opened.fd < 0 && notice && told->insert(opened.reason).second) notice(opened.reason);
      return opened;
    };
  }
  return HostServices::Create(host, error);
}

std::string HostRealPath(const CString& path) { return PathFromFolder(path.ToUtf8()); }

bool AddHostOutputHooks(StorageServices& services, OutputOptions& options) {
  auto* host = dynamic_cast<HostServices*>(&services);
  if (!host) return false;
  AddHostHooks(host, options);
  options.folderSectors = [host](const CString& source, const CString& image) -> std::optional<SectorSpan> {
    const std::optional<StoreSectors> sectors = host->FolderSectors(source, image);
    if (!sectors) return std::nullopt;
    return SectorSpan{sectors->first, sectors->count};
  };
  return true;
}

FolderLimits HostFolderLimits(const std::string& imagePath) {
  // The host's image paths are its folders' paths with '\' for '/': "\media\card\x.img".
  std::string path = imagePath;
  std::replace(path.begin(), path.end(), '\\', '/');
  return FolderLimitsOf(path);
}

std::optional<std::uint64_t> AllocatedBytes(const std::string& real) {
  // st_blocks counts 512-byte blocks.
  struct stat st {};
  if (real.empty() || ::stat(real.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}
