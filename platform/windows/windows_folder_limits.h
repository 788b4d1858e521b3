// The limits of a folder's file system on Windows: FAT's 4 GiB files, and no holes, since the image file
// is written in order (a run of zeros is written as zeros).
#pragma once

#include <string>

#include "output/folder_limits.h"

// Pure rule: what a volume of the file system `fileSystem` (GetVolumeInformationW's name) can hold.
FolderLimits LimitsOfVolume(const std::u16string& fileSystem);

// The limits of the volume that holds `path` ("D:\images\x.img").
FolderLimits FolderLimitsOf(const std::u16string& path);
