// The used-only layer is not part of the Windows build: its file system readers are Linux libraries.
#include "front/used_only_stack.h"

std::unique_ptr<StorageServices> MakeUsedOnlyLayer(OutputServices&, std::string& error,
                                                   std::function<std::unique_ptr<StorageServices>()>) {
  error = "--used-only: this Windows build cannot read file systems' allocation; use the Linux build";
  return nullptr;
}

ReadAccountSource UsedOnlyReadAccount(StorageServices&) { return {}; }

std::string UsedOnlyLine(const OutputResult&) { return {}; }
