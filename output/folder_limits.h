// What a destination folder's file system can hold: the largest file, and whether runs of zeros may be holes.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

struct FolderLimits {
  std::uint64_t maxFileBytes = std::numeric_limits<std::uint64_t>::max();
  bool holes = true;  // false: zeros must be written (FAT and exFAT keep no holes)
};

// Tells the limits of the folder that holds a path; the front end gives the platform's.
using FolderLimitsProbe = std::function<FolderLimits(const std::string& path)>;
