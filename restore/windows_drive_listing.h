// The physical drives a restore could write on Windows, each with its identity and, when it cannot be
// chosen, why: what a window lists for the user to pick from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "restore/restore_target.h"
#include "restore/target_checks.h"

struct RestoreTargetRow {
  std::string path;        // "\\.\PhysicalDrive2"
  TargetIdentity identity;
  std::uint32_t sectorSize = 0;
  bool removable = false;
  TargetFacts facts;       // what the refusal was drawn from
  std::string refusal;     // why it cannot be chosen; empty when it can
};

// Physical drives 0 to `drives` - 1 that answer, in number order, checked against the image in `imageFiles`
// of `imageBytes` (kUnknownSize: not known); `unmount`: mounted volumes do not refuse.
std::vector<RestoreTargetRow> ListWindowsDrives(const std::vector<std::string>& imageFiles, std::uint64_t imageBytes,
                                                bool unmount, std::uint32_t drives = 32);
