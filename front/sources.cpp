// Choosing the services for the source the user named.
#include "front/sources.h"

#include "front/host_source.h"
#include "platform/sim/demo_device.h"
#include "platform/sim/device_file.h"
#include "platform/sim/sim_services.h"

// Demo builds the fixed demo device, Sim loads a device file and returns nullptr with the loader's
// error, and Host leaves everything to MakeHostServices with the notice sink.
std::unique_ptr<StorageServices> MakeServices(const CliOptions& options, std::string& error, NoticeSink notice) {
  switch (options.source) {
    case SourceKind::Demo:
      return std::make_unique<SimServices>(DemoDevice("vorsk-demo"));
    case SourceKind::Sim: {
      SimDevice device;
      if (!LoadDeviceFile(options.simFile, device, error)) return nullptr;
      return std::make_unique<SimServices>(std::move(device));
    }
    case SourceKind::Host:
      return MakeHostServices(options, error, notice);
  }
  // Reached only for a SourceKind value that matches none of the cases.
  error = "unknown source";
  return nullptr;
}
