// This machine's stores on Windows: physical drives, image files, drive letters.
#include "front/host_source.h"

#include "front/host_output_hooks.h"
#include "platform/windows/windows_folder_limits.h"
#include "platform/windows/windows_folders.h"
#include "platform/windows/win_calls.h"
#include "platform/windows/windows_services.h"

// Only the image files and destinations of the command line reach the Windows services; Create
// puts its reason for a failure in `error`.
std::unique_ptr<StorageServices> MakeHostServices(const CliOptions& options, std::string& error, NoticeSink) {
  WindowsHostOptions host;
  host.images = options.images;
  host.dests = options.dests;
  return WindowsServices::Create(host, error);
}

std::string HostRealPath(const CString& path) { return CString(FilePathOf(path.str())).ToUtf8(); }

bool AddHostOutputHooks(StorageServices& services, OutputOptions& options) {
  // The cast succeeds only for the Windows backend itself, so a wrapping layer or the simulated
  // device gets no hooks here and false lets the caller try its other backends.
  auto* host = dynamic_cast<WindowsServices*>(&services);
  if (host) AddHostHooks(host, options);
  return host != nullptr;
}

FolderLimits HostFolderLimits(const std::string& imagePath) {
  return FolderLimitsOf(FilePathOf(CString::FromUtf8(imagePath).str()));
}

std::optional<std::uint64_t> AllocatedBytes(const std::string& real) {
  // An empty real path gives no answer at all instead of a size.
  if (real.empty()) return std::nullopt;
  return win::AllocatedSize(CString::FromUtf8(real).str());
}
