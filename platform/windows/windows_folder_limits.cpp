// Folder limits on Windows: the volume's file system name decides.
#include "platform/windows/windows_folder_limits.h"

#include "output/split_size.h"
#include "platform/windows/win_calls.h"

// Holes are always off. Only the four FAT names set a file-size cap; any other name, including an
// empty one, leaves maxFileBytes as FolderLimits starts it.
FolderLimits LimitsOfVolume(const std::u16string& fileSystem) {
  FolderLimits limits;
  limits.holes = false;
  if (fileSystem == u"FAT" || fileSystem == u"FAT12" || fileSystem == u"FAT16" || fileSystem == u"FAT32")
    limits.maxFileBytes = kFatPieceBytes;
  return limits;
}

FolderLimits FolderLimitsOf(const std::u16string& path) {
  const std::u16string root = win::VolumeOf(path);
  // An empty volume root skips the file-system query and is judged as an unnamed file system, so
  // it gets no FAT cap.
  return LimitsOfVolume(root.empty() ? std::u16string() : win::FileSystemName(root));
}
