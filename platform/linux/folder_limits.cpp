// Folder limits on Linux: the mount table names the driver, pathconf gives the file size bits.
#include "platform/linux/folder_limits.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "output/split_size.h"
#include "platform/linux/host_syscalls.h"
#include "platform/linux/mount_table.h"

namespace {

bool IsFat(const std::string& type) {
  return type == "vfat" || type == "msdos" || type == "umsdos" || type == "fuse.fusefat" ||
         type == "fuseblk.fusefat" || type == "fuse.fatfs";
}

bool KeepsNoHoles(const std::string& type) {
  return IsFat(type) || type == "exfat" || type == "fuse.exfat" || type == "fuseblk.exfat" ||
         type == "fuseblk";  // a FUSE driver of a block device that does not say which: zeros are never wrong
}

std::string FolderOf(const std::string& path) {
  struct stat st {};
  if (Sys().stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FolderLimits LimitsOfFileSystem(const std::string& fsType, long fileSizeBits) {
  FolderLimits limits;
  limits.holes = !KeepsNoHoles(fsType);
  // pathconf says 32 for FAT, but also for file systems it does not know (tmpfs among them): only the driver's
  // name makes it FAT.
  if (IsFat(fsType)) limits.maxFileBytes = kFatPieceBytes;
  if (IsFat(fsType) && fileSizeBits > 0 && fileSizeBits < 32) {
    limits.maxFileBytes = (std::uint64_t{1} << fileSizeBits) - 1;
  }
  return limits;
}

FolderLimits FolderLimitsOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  struct stat st {};
  if (Sys().stat(folder.c_str(), &st) != 0) return {};
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  std::string type;
  for (const MountEntry& e : ParseMountInfo(text.str())) {
    if (e.devno == st.st_dev) type = e.fsType;  // bind mounts of one file system share its type
  }
  const long bits = Sys().pathconf(folder.c_str(), _PC_FILESIZEBITS);
  return LimitsOfFileSystem(type, bits < 0 ? 0 : bits);
}
