// The limits of a folder's file system on Linux: FAT's 4 GiB files and holes, from pathconf and the mount table.
#pragma once

#include <string>

#include "output/folder_limits.h"

// Pure rule: a file system type from the mount table ("vfat", "fuse.fusefat", ...) and what
// pathconf(_PC_FILESIZEBITS) said for it (0 when it said nothing).
FolderLimits LimitsOfFileSystem(const std::string& fsType, long fileSizeBits);

// The limits of the file system that holds `path` (a file there, or the folder itself).
FolderLimits FolderLimitsOf(const std::string& path);
