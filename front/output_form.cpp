// The output form from the options, with the folder limits of the source's platform.
#include "front/output_form.h"

#include <algorithm>
#include <thread>

#include "front/host_source.h"

OutputForm MakeOutputForm(const CliOptions& options) {
  OutputForm form;
  form.sparse = options.sparse;
  form.zstdLevel = options.zstdLevel;
  form.zstdWorkers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  form.splitBytes = options.splitBytes;
  if (options.source == SourceKind::Host) {
    form.limits = HostFolderLimits;
  }
  return form;
}
