// NTFS: free clusters from $Bitmap, read by libntfs-3g through the layer's own reads.
#pragma once

#include <cstdint>

#include "usedonly/fs_allocation.h"

// True when `sector` (at least 512 bytes) holds an NTFS boot sector ("NTFS    ").
bool LooksLikeNtfs(const std::uint8_t* sector);

// Mounts the volume read-only through `read` and takes its free runs from $Bitmap. The backup boot
// sector past the last cluster is never free. Copied whole, with the reason, when the volume is dirty or
// hibernated, larger than the partition, or the library cannot mount it or read $Bitmap.
FsAllocation ReadNtfsAllocation(const PartitionReader& read, std::uint64_t partitionBytes);
