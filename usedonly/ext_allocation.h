// ext2/3/4: free blocks from the block bitmap, read by libext2fs through the layer's own reads.
#pragma once

#include <cstdint>

#include "usedonly/fs_allocation.h"

// True when `head` (the partition's first 2048 bytes) holds an ext superblock at byte 1024.
bool LooksLikeExt(const std::uint8_t* head);

// Opens the file system read-only through `read` and takes its free runs from the block bitmap. Copied
// whole, with the reason, when the journal needs recovery (mounted, or not cleanly unmounted), the
// superblock says it has errors or was not cleanly unmounted, it is larger than the partition, or the
// library cannot open it or read its bitmap.
FsAllocation ReadExtAllocation(const PartitionReader& read, std::uint64_t partitionBytes);
