// This machine's stores on Linux: block devices, image files, mounted file systems.
#include "front/host_source.h"

#include "platform/linux/host_services.h"

std::unique_ptr<StorageServices> MakeHostServices(const CliOptions& options, std::string& error) {
  HostOptions host;
  host.images = options.images;
  host.dests = options.dests;
  return HostServices::Create(host, error);
}
