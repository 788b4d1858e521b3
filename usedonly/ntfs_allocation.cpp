// NTFS through libntfs-3g: device operations over a PartitionReader, $Bitmap walked in runs.
#include "usedonly/ntfs_allocation.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <ntfs-3g/types.h>
#include <ntfs-3g/device.h>
#include <ntfs-3g/volume.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/logging.h>
}

namespace {

// What the device operations share: the reader, the partition's size as the device's end, and the
// position that DevRead and DevSeek move.
struct Device {
  const PartitionReader* read = nullptr;
  std::uint64_t bytes = 0;
  s64 position = 0;
};

Device* Of(struct ntfs_device* dev) { return static_cast<Device*>(dev->d_private); }

// Nothing is opened, since every read goes through the reader; the device is only flagged open and
// read-only.
int DevOpen(struct ntfs_device* dev, int) {
  NDevSetOpen(dev);
  NDevSetReadOnly(dev);
  return 0;
}
int DevClose(struct ntfs_device* dev) {
  NDevClearOpen(dev);
  return 0;
}
// The new position is measured from 0, from the current position, or from the partition's end. A
// negative result fails with EINVAL, while one past the end is allowed and later reads there
// return 0.
s64 DevSeek(struct ntfs_device* dev, s64 offset, int whence) {
  Device* d = Of(dev);
  const s64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? d->position : static_cast<s64>(d->bytes);
  if (base + offset < 0) {
    errno = EINVAL;
    return -1;
  }
  d->position = base + offset;
  return d->position;
}
// Reads are clipped at the partition's end. With 1000 bytes, a read of 200 at offset 900 returns
// 100, and any offset from 1000 on returns 0.
s64 DevPread(struct ntfs_device* dev, void* buf, s64 count, s64 offset) {
  Device* d = Of(dev);
  if (count < 0 || offset < 0) {
    errno = EINVAL;
    return -1;
  }
  if (static_cast<std::uint64_t>(offset) >= d->bytes) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), d->bytes - offset);
  if (!(*d->read)(static_cast<std::uint64_t>(offset), n, buf)) {
    errno = EIO;
    return -1;
  }
  return static_cast<s64>(n);
}
// Moves the position only by what was read, so a failed read leaves it unchanged.
s64 DevRead(struct ntfs_device* dev, void* buf, s64 count) {
  const s64 n = DevPread(dev, buf, count, Of(dev)->position);
  if (n > 0) Of(dev)->position += n;
  return n;
}
// Nothing is ever written: the volume is mounted read-only, and a write would be a fault.
s64 DevWrite(struct ntfs_device*, const void*, s64) {
  errno = EROFS;
  return -1;
}
s64 DevPwrite(struct ntfs_device*, const void*, s64, s64) {
  errno = EROFS;
  return -1;
}
int DevSync(struct ntfs_device*) { return 0; }
// To the library, the device looks like a read-only regular file as long as the partition.
int DevStat(struct ntfs_device* dev, struct stat* st) {
  std::memset(st, 0, sizeof(*st));
  st->st_mode = S_IFREG | 0400;
  st->st_size = static_cast<off_t>(Of(dev)->bytes);
  return 0;
}
// No ioctl is supported.
int DevIoctl(struct ntfs_device*, unsigned long, void*) {
  errno = ENOTTY;
  return -1;
}

// Aggregate initialisation fills the members in declaration order, so these functions follow the
// structure's member order.
struct ntfs_device_operations g_operations = {DevOpen, DevClose, DevSeek,  DevRead, DevWrite,
                                              DevPread, DevPwrite, DevSync, DevStat, DevIoctl};

}  // namespace

// Checks the OEM name at byte 3 and the boot signature.
bool LooksLikeNtfs(const std::uint8_t* sector) {
  return std::memcmp(sector + 3, "NTFS    ", 8) == 0 && sector[510] == 0x55 && sector[511] == 0xAA;
}

FsAllocation ReadNtfsAllocation(const PartitionReader& read, std::uint64_t partitionBytes) {
  FsAllocation a;
  a.fileSystem = "ntfs";
  a.source = "$Bitmap";
  // The library's messages would go to the terminal: the reason goes into the report instead.
  ntfs_log_set_handler(ntfs_log_handler_null);
  // The device lives in this frame and dev points at it, so the volume is unmounted before the
  // function returns.
  Device device{&read, partitionBytes, 0};
  char name[] = "partition";
  struct ntfs_device* dev = ntfs_device_alloc(name, 0, &g_operations, &device);
  if (!dev) {
    a.wholeReason = "libntfs-3g cannot make a device";
    return a;
  }
  ntfs_volume* vol = ntfs_device_mount(dev, NTFS_MNT_RDONLY);
  if (!vol) {
    a.wholeReason = std::string("libntfs-3g cannot mount it: ") + std::strerror(errno);
    // When the mount fails, no volume holds the device, so it is freed here.
    ntfs_device_free(dev);
    return a;
  }
  a.blockSize = vol->cluster_size;
  a.blocks = static_cast<std::uint64_t>(vol->nr_clusters);
  // The boot sector counts the volume's sectors without the backup boot sector after them.
  if (vol->flags & VOLUME_IS_DIRTY) {
    a.wholeReason = "the volume is marked dirty (not cleanly unmounted, or mounted)";
  } else if (ntfs_volume_check_hiberfile(vol, 0) != 0) {
    a.wholeReason = errno == EPERM ? "Windows is hibernated on it, or it was not shut down fully (fast start)"
                                   : std::string("its hibernation file cannot be checked: ") + std::strerror(errno);
  } else if (a.blocks > partitionBytes / a.blockSize) {
    a.wholeReason = "the file system is larger than its partition";
  }
  std::vector<std::uint8_t> bitmap;
  if (a.wholeReason.empty()) {
    // One bit per cluster, rounded up: 1001 clusters take 126 bytes.
    bitmap.resize(static_cast<std::size_t>((a.blocks + 7) / 8));
    // The whole bitmap is read in one call, and any result short of its size counts as a failure.
    if (ntfs_attr_pread(vol->lcnbmp_na, 0, static_cast<s64>(bitmap.size()), bitmap.data()) !=
        static_cast<s64>(bitmap.size())) {
      a.wholeReason = std::string("libntfs-3g cannot read $Bitmap: ") + std::strerror(errno);
    }
  }
  if (a.wholeReason.empty()) {
    // Bit i % 8 of byte i / 8, lowest bit first, so cluster 10 is bit 2 of byte 1.
    auto used = [&](std::uint64_t i) { return (bitmap[static_cast<std::size_t>(i / 8)] >> (i % 8)) & 1; };
    for (std::uint64_t i = 0; i < a.blocks;) {
      if (used(i)) {
        ++i;
        continue;
      }
      std::uint64_t end = i;
      while (end < a.blocks && !used(end)) ++end;
      a.freeBlocks += end - i;
      // Cluster 0 starts at the partition's start, so cluster i is at byte i * blockSize.
      a.freeRanges.push_back({i * a.blockSize, (end - i) * a.blockSize});
      i = end;
    }
  }
  ntfs_umount(vol, FALSE);  // frees the device too
  return a;
}
