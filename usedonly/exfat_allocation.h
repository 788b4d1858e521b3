// exFAT: free clusters from the allocation bitmap that the root directory names.
#pragma once

#include <cstdint>

#include "usedonly/fs_allocation.h"

// True when `sector` (at least 512 bytes) holds an exFAT boot sector ("EXFAT   ", the zero field).
bool LooksLikeExfat(const std::uint8_t* sector);

// Reads the boot sector, follows the root directory's cluster chain to the allocation bitmap of the
// active FAT, and reads it. Copied whole, with the reason, when the volume is dirty, is larger than the
// partition, or its structures do not parse (a broken chain, no bitmap, a bitmap too short).
FsAllocation ReadExfatAllocation(const PartitionReader& read, std::uint64_t partitionBytes);
