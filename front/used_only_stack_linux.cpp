// The used-only layer on Linux: libext2fs, libntfs-3g and our own FAT and exFAT readers.
#include "front/used_only_stack.h"

#include "usedonly/used_only_report.h"
#include "usedonly/used_only_services.h"

namespace {

std::string BaseName(const CString& path) {
  const std::string s = path.ToUtf8();
  const std::size_t slash = s.find_last_of('\\');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// The name the map takes with the image's set: its working name without ".part".
std::string FinalName(std::string name) {
  const std::string part = ".part";
  if (name.size() > part.size() && name.compare(name.size() - part.size(), part.size(), part) == 0)
    name.resize(name.size() - part.size());
  return name;
}

}  // namespace

std::unique_ptr<StorageServices> MakeUsedOnlyLayer(OutputServices& output, std::string&,
                                                   std::function<std::unique_ptr<StorageServices>()> prefetch) {
  UsedOnlyOptions options;
  options.prefetchServices = std::move(prefetch);
  // The block map is a file of the image's set: under its working name until the set takes its names.
  options.mapName = [](const CString& image) { return OutputServices::PartName(image + u".bmap"); };
  options.beforeFinish = [&output](const UsedOnlyResult& result) {
    output.SetUsedOnly(MakeUsedOnlyReport(result, result.mapWritten ? FinalName(BaseName(result.mapName)) : std::string()));
  };
  return std::make_unique<UsedOnlyServices>(output, std::move(options));
}

ReadAccountSource UsedOnlyReadAccount(StorageServices& layer) {
  auto& usedOnly = static_cast<UsedOnlyServices&>(layer);
  return [&usedOnly](std::uint64_t rangeBytes) -> std::optional<ReadAccount> {
    return ReadAccount{usedOnly.Result().readBytes, usedOnly.BytesToRead(rangeBytes)};
  };
}

std::string UsedOnlyLine(const OutputResult& result) {
  if (!result.report.usedOnly) return {};
  const UsedOnlyReport& u = *result.report.usedOnly;
  std::string line = "Used:    " + std::to_string(u.readBytes) + " bytes read, " + std::to_string(u.skippedBytes) +
                     " bytes free and not read (zeros in the image): not a bit-for-bit copy of the device";
  if (!u.blockMap.empty()) line += "; map " + u.blockMap;
  return line + "\n";
}
