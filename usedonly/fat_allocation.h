// FAT12/16/32: free clusters from the file allocation table, with the type from the cluster count alone.
#pragma once

#include <cstdint>

#include "usedonly/fs_allocation.h"

// True when `sector` (at least 512 bytes, a partition's first) holds a plausible FAT boot sector:
// signature, sector size, cluster size, reserved sectors, FAT count and size.
bool LooksLikeFat(const std::uint8_t* sector);

// Reads the boot sector and every copy of the FAT of the partition (`partitionBytes` long). A cluster is
// free when every copy of the FAT says 0. Copied whole, with the reason, when the volume is marked dirty,
// is larger than the partition, or a FAT cannot be read or is too short for the clusters.
FsAllocation ReadFatAllocation(const PartitionReader& read, std::uint64_t partitionBytes);
