// What this machine knows of a device a restore would write: partition or whole disk, mounts, swap, the
// system's and the image's file systems on it (through device-mapper layers too), its size.
#pragma once

#include <string>
#include <vector>

#include "restore/target_checks.h"

// The facts of the device node `path`; the image's files are `imageFiles`.
TargetFacts HostTargetFacts(const std::string& path, const std::vector<std::string>& imageFiles);

struct HostMount {
  std::string source;      // the device it was mounted from
  std::string mountPoint;
};
// The file systems mounted from the disk `path` (partitions and device-mapper layers included).
std::vector<HostMount> HostMountsOn(const std::string& path);

#include "restore/target_summary.h"

// The partitions of the disk `path`, with their file systems and labels where they can be read.
std::vector<PartitionSummary> HostPartitions(const std::string& path);
