// The output layer's answers from a host backend (Linux or Windows), the same for both: real paths,
// whether an image is its own source, and what the host knows of a source (model, serial, size).
#pragma once

#include <string>

#include "front/host_source.h"
#include "output/output_options.h"
#include "toolkit/cstring.h"

template <class Host>
void AddHostHooks(Host* host, OutputOptions& options) {
  options.userPath = [host](const CString& name) {
    const std::string real = host->RealPath(name);
    return real.empty() ? name.ToUtf8() : real;
  };
  options.sameFile = [host](const CString& source, const CString& image) { return host->IsSource(source, image); };
  options.allocatedBytes = [host](const CString& name) { return AllocatedBytes(host->RealPath(name)); };
  options.describe = [host](const CString& source) {
    SourceDetails details;
    if (const auto* store = host->StoreOf(source)) {
      details.model = store->storeName;
      details.serial = host->Serial(*store);
      details.sizeBytes = store->sectors * store->bytesPerSector;
    }
    return details;
  };
}
