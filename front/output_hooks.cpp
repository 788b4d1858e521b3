// The backend's answers the output layer needs, wired by the front end (the one place naming backends).
#include "front/output_hooks.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/linux/host_services.h"
#include "platform/sim/sim_services.h"
#include "storage/record_text.h"

namespace {

// The bytes a real file takes on its medium (its 512-byte blocks), nullopt when it cannot be asked.
std::optional<std::uint64_t> AllocatedBytes(const std::string& real) {
  struct stat st {};
  if (real.empty() || ::stat(real.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

}  // namespace

void AddBackendHooks(StorageServices& services, OutputOptions& options) {
  if (auto* host = dynamic_cast<HostServices*>(&services)) {
    options.userPath = [host](const CString& name) {
      const std::string real = host->RealPath(name);
      return real.empty() ? name.ToUtf8() : real;
    };
    options.sameFile = [host](const CString& source, const CString& image) { return host->IsSource(source, image); };
    options.allocatedBytes = [host](const CString& name) { return AllocatedBytes(host->RealPath(name)); };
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
    options.allocatedBytes = [sim](const CString& name) { return AllocatedBytes(sim->RealPath(name)); };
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
