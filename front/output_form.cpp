// The output form from the options, with the folder limits of the source's platform.
#include "front/output_form.h"

#include <algorithm>
#include <thread>

#include "platform/linux/folder_limits.h"

OutputForm MakeOutputForm(const CliOptions& options) {
  OutputForm form;
  form.sparse = options.sparse;
  form.zstdLevel = options.zstdLevel;
  form.zstdWorkers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  form.splitBytes = options.splitBytes;
  if (options.source == SourceKind::Host) {
    // The host's image paths are its folders' paths with '\' for '/': "\media\card\x.img".
    form.limits = [](const std::string& imagePath) {
      std::string path = imagePath;
      std::replace(path.begin(), path.end(), '\\', '/');
      return FolderLimitsOf(path);
    };
  }
  return form;
}
