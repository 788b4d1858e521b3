// The backend's answers the output layer needs, wired by the front end (the one place naming backends).
#include "front/output_hooks.h"

#include <filesystem>

#include "platform/linux/host_services.h"
#include "platform/sim/sim_services.h"
#include "storage/record_text.h"

void AddBackendHooks(StorageServices& services, OutputOptions& options) {
  if (auto* host = dynamic_cast<HostServices*>(&services)) {
    options.userPath = [host](const CString& name) {
      const std::string real = host->RealPath(name);
      return real.empty() ? name.ToUtf8() : real;
    };
    options.sameFile = [host](const CString& source, const CString& image) { return host->IsSource(source, image); };
    options.describe = [host](const CString& source) {
      SourceDetails details;
      if (const HostStore* store = host->StoreOf(source)) {
        details.model = store->storeName;
        details.serial = host->Serial(*store);
        details.sizeBytes = store->sectors * store->bytesPerSector;
      }
      return details;
    };
  } else if (auto* sim = dynamic_cast<SimServices*>(&services)) {
    options.userPath = [sim](const CString& name) {
      const std::string real = sim->RealPath(name);
      std::error_code ec;
      const std::filesystem::path full = std::filesystem::absolute(real, ec);
      return real.empty() ? name.ToUtf8() : ec ? real : full.lexically_normal().string();
    };
    options.sameFile = [sim](const CString& source, const CString& image) { return sim->IsSource(source, image); };
    options.describe = [sim](const CString& source) {
      SourceDetails details;
      for (const SimStore& store : sim->Device().stores) {
        STOREINFO probe{};
        SetFieldText(probe.szDeviceName, store.device);
        if (FieldText(probe.szDeviceName) == source) {
          details.model = store.name.ToUtf8();
          details.sizeBytes = store.sectors * store.bytesPerSector;
        }
      }
      return details;
    };
  }
}
