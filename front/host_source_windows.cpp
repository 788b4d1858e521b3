// This machine's stores on Windows: physical drives, image files, drive letters.
#include "front/host_source.h"

#include "platform/windows/windows_services.h"

std::unique_ptr<StorageServices> MakeHostServices(const CliOptions& options, std::string& error, NoticeSink) {
  WindowsHostOptions host;
  host.images = options.images;
  host.dests = options.dests;
  return WindowsServices::Create(host, error);
}
