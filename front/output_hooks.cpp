// The backend's answers the output layer needs, wired by the front end (the one place naming backends).
#include "front/output_hooks.h"

#include <filesystem>

#include "front/host_source.h"
#include "platform/sim/sim_services.h"
#include "storage/record_text.h"

void AddBackendHooks(StorageServices& services, OutputOptions& options) {
  // The host backend is tried first; when it takes the hooks, the simulated device's are not set.
  if (AddHostOutputHooks(services, options)) return;
  if (auto* sim = dynamic_cast<SimServices*>(&services)) {
    options.userPath = [sim](const CString& name) {
      const std::string real = sim->RealPath(name);
      std::error_code ec;
      const std::filesystem::path full = std::filesystem::absolute(real, ec);
      // Without a real path the seam name is shown. If absolute() fails, the real path is shown as
      // it is. Otherwise it is absolute and normalized, so "img/../a.img" becomes the working
      // directory's a.img.
      return real.empty() ? name.ToUtf8() : ec ? real : full.lexically_normal().string();
    };
    options.sameFile = [sim](const CString& source, const CString& image) { return sim->IsSource(source, image); };
    options.folderSectors = [sim](const CString& source, const CString& image) -> std::optional<SectorSpan> {
      const auto sectors = sim->FolderSectors(source, image);
      if (!sectors) return std::nullopt;
      return SectorSpan{sectors->first, sectors->second};
    };
    // A name with no real path gives an empty string, so no allocated size.
    options.allocatedBytes = [sim](const CString& name) { return AllocatedBytes(sim->RealPath(name)); };
    options.describe = [sim](const CString& source) {
      SourceDetails details;
      for (const SimStore& store : sim->Device().stores) {
        STOREINFO probe{};
        // The store's device name goes through a STOREINFO field and back, so it is compared in
        // the form that field holds.
        SetFieldText(probe.szDeviceName, store.device);
        if (FieldText(probe.szDeviceName) == source) {
          // There is no break, so if several stores match, the last one's model and size stay.
          details.model = store.name.ToUtf8();
          details.sizeBytes = store.sectors * store.bytesPerSector;
        }
      }
      return details;
    };
  }
}
