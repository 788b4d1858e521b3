// The summary a user reads before confirming a restore: what the device is and what is on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "restore/restore_target.h"

struct PartitionSummary {
  std::string name;  // /dev/sdX1
  std::uint64_t sizeBytes = 0;
  std::string type;   // "ext4", "vfat", ...; empty when unknown
  std::string label;  // empty when it has none
};

// Several lines: the device, its model, serial and size, each partition with its size, file system and
// label, and that everything on it is lost.
std::string TargetSummaryText(const std::string& path, const TargetIdentity& id, const std::vector<PartitionSummary>& parts);

// A size for people: "15.9 GB (15931539456 bytes)".
std::string ExactSizeText(std::uint64_t bytes);
