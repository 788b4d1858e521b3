// Choosing the services for the source the user named.
#include "front/sources.h"

#include <set>

#include "platform/linux/host_services.h"
#include "platform/linux/udisks/udisks_open.h"
#include "platform/sim/demo_device.h"
#include "platform/sim/device_file.h"
#include "platform/sim/sim_services.h"

std::unique_ptr<StorageServices> MakeServices(const CliOptions& options, std::string& error, NoticeSink notice) {
  switch (options.source) {
    case SourceKind::Demo:
      return std::make_unique<SimServices>(DemoDevice("vorsk-demo"));
    case SourceKind::Sim: {
      SimDevice device;
      if (!LoadDeviceFile(options.simFile, device, error)) return nullptr;
      return std::make_unique<SimServices>(std::move(device));
    }
    case SourceKind::Host: {
      HostOptions host;
      host.images = options.images;
      host.dests = options.dests;
      // A device the user may not read is asked of UDisks2, which lets polkit decide. The dialog may say
      // only that the store cannot be opened: the reason goes to the notices, once.
      if (!options.noUdisks) {
        auto told = std::make_shared<std::set<std::string>>();
        host.openDenied = [notice, told](const std::string& device) {
          FallbackOpen opened = OpenThroughUdisks(device);
          if (opened.fd < 0 && notice && told->insert(opened.reason).second) notice(opened.reason);
          return opened;
        };
      }
      return HostServices::Create(host, error);
    }
  }
  error = "unknown source";
  return nullptr;
}
