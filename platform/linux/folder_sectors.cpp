// The sectors of a store under a file system, through sysfs.
#include "platform/linux/folder_sectors.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Deeper stacks than this are not followed (and a loop in sysfs ends).
constexpr int kMostLevels = 8;

// The devices at the bottom of `device`: those its sysfs folder's slaves/ lists, and theirs, down to
// devices made of no other; `device` itself when it is one of those.
void Bottom(const std::string& sysfsRoot, dev_t device, int level, std::vector<dev_t>& found) {
  const std::string folder =
      sysfsRoot + "/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "/slaves";
  std::vector<dev_t> parts;
  std::error_code ec;
  if (level < kMostLevels) {
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      std::ifstream in(entry.path() / "dev");  // "8:2"
      unsigned int maj = 0, min = 0;
      char colon = 0;
      if (in >> maj >> colon >> min && colon == ':') parts.push_back(makedev(maj, min));
    }
  }
  if (parts.empty()) {
    found.push_back(device);
    return;
  }
  for (const dev_t part : parts) Bottom(sysfsRoot, part, level + 1, found);
}

}  // namespace

std::optional<StoreSectors> StoreSectorsUnder(dev_t device, const HostStore& store, const std::string& sysfsRoot) {
  if (store.bytesPerSector == 0) return std::nullopt;
  std::vector<dev_t> bottom;
  Bottom(sysfsRoot, device, 0, bottom);
  std::optional<StoreSectors> span;
  const auto add = [&span](std::uint64_t first, std::uint64_t count) {
    if (!span) {
      span = StoreSectors{first, count};
      return;
    }
    const std::uint64_t end = std::max(span->first + span->count, first + count);
    span->first = std::min(span->first, first);
    span->count = end - span->first;
  };
  for (const dev_t d : bottom) {
    if (store.devno != 0 && d == store.devno) add(0, store.sectors);
    for (const KernelPartition& k : store.kernelPartitions) {
      // sysfs counts a partition's sectors in 512-byte units, whatever the store's sector size.
      if (k.devno != 0 && d == k.devno) add(k.start * 512 / store.bytesPerSector, k.size * 512 / store.bytesPerSector);
    }
  }
  return span;
}
