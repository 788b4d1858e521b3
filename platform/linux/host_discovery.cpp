// Store discovery on the host: sysfs devices and image files, their boot records, mounts and folders.
#include "platform/linux/host_discovery.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

#include "platform/linux/device_names.h"
#include "platform/linux/fs_probe.h"
#include "platform/linux/host_folders.h"
#include "platform/linux/host_syscalls.h"
#include "platform/linux/mount_table.h"
#include "platform/linux/partition_rows.h"
#include "platform/linux/sysfs_scan.h"
#include "storage/gpt_reader.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An image named on the command line: a regular file (512-byte sectors) or a block device.
bool DescribeImage(const std::string& path, HostStore& s, std::string& error) {
  const int fd = Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    error = "--image " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  std::uint64_t bytes = 0;
  std::uint32_t sectorSize = 512;
  bool ok = Sys().fstat(fd, &st) == 0;
  if (ok && S_ISREG(st.st_mode)) {
    bytes = static_cast<std::uint64_t>(st.st_size);
  } else if (ok && S_ISBLK(st.st_mode)) {
    int logical = 0;
    ok = Sys().ioctl(fd, BLKGETSIZE64, &bytes) == 0 && Sys().ioctl(fd, BLKSSZGET, &logical) == 0 && logical >= 512;
    sectorSize = ok ? static_cast<std::uint32_t>(logical) : 512;
  } else {
    ok = false;
  }
  Sys().close(fd);
  if (!ok) {
    error = "--image " + path + ": not a disk image file or block device";
    return false;
  }
  if (bytes / sectorSize == 0) {
    error = "--image " + path + ": holds no whole sector";
    return false;
  }
  s.isImage = true;
  s.path = path;
  s.storeName = BaseName(path);
  s.bytesPerSector = sectorSize;
  s.sectors = bytes / sectorSize;  // a partial last sector is no sector
  return true;
}

bool IsContainer(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// Sector 0 of each path already read, or that could not be read: a device given as --image is also
// one of the block devices found, and on a failing card each read of a bad sector 0 takes long.
using Sector0Reads = std::map<std::pair<std::string, std::uint32_t>, std::optional<std::vector<std::uint8_t>>>;

// Sector 0 of the store open on `fd`, read past the cache where the store allows it: one request for the
// sector alone. Through the cache the kernel reads ahead, and a bad sector 0 then fails two requests (the
// read-ahead, then the page), each of which takes long on a failing card.
std::optional<std::vector<std::uint8_t>> ReadSector0(const std::string& path, int fd, std::uint32_t sectorSize) {
  constexpr std::size_t kAlign = 4096;
  const int direct = Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_DIRECT, 0);
  if (direct >= 0) {
    const std::size_t length = (sectorSize + kAlign - 1) / kAlign * kAlign;
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> aligned(
        static_cast<std::uint8_t*>(std::aligned_alloc(kAlign, length)), &std::free);
    const ssize_t n = aligned ? Sys().pread(direct, aligned.get(), sectorSize, 0) : -1;
    const int error = aligned ? errno : EINVAL;  // no memory for it: through the cache, as a store that refuses
    Sys().close(direct);
    if (n == static_cast<ssize_t>(sectorSize)) return std::vector<std::uint8_t>(aligned.get(), aligned.get() + sectorSize);
    if (n >= 0 || error != EINVAL) return std::nullopt;  // unreadable: not asked again through the cache
  }
  // A file system or device that takes no reads past the cache (or none of this size).
  std::vector<std::uint8_t> buffer(sectorSize);
  if (Sys().pread(fd, buffer.data(), buffer.size(), 0) != static_cast<ssize_t>(buffer.size())) return std::nullopt;
  return buffer;
}

// Sector 0 and the partition rows, with their file systems where the store can be read.
void ReadPartitions(HostStore& s, Sector0Reads& read0) {
  std::optional<std::vector<std::uint8_t>> sector0;
  const int fd = Sys().open(s.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd >= 0 && s.bytesPerSector >= 512 && s.bytesPerSector <= (1u << 16)) {
    const auto key = std::make_pair(s.path, s.bytesPerSector);
    const auto known = read0.find(key);
    if (known != read0.end()) {
      sector0 = known->second;
    } else {
      sector0 = ReadSector0(s.path, fd, s.bytesPerSector);
      read0[key] = sector0;
    }
  }
  s.partitions = PartitionRows(s.device, s.bytesPerSector, sector0, s.kernelPartitions);
  if (sector0 && HasProtectiveEntry(sector0->data())) {
    // The dialog reads the GUID partition table behind a protective entry: the rows follow it. A table
    // damaged in both copies leaves the protective entry's row, which the dialog then refuses.
    const SectorReader read = [&](std::uint64_t lba, std::uint32_t count, BYTE* out) {
      const std::size_t length = std::size_t{count} * s.bytesPerSector;
      return Sys().pread(fd, out, length, static_cast<off_t>(lba * s.bytesPerSector)) == static_cast<ssize_t>(length);
    };
    const GptTable table = ReadGpt(read, s.bytesPerSector, s.sectors, UINT64_MAX);
    if (table.status == GptTable::Status::Ok) s.partitions = GptPartitionRows(s.device, table.rows);
  }
  for (HostPartition& p : s.partitions) {
    if (fd < 0 || p.sectors == 0 || (!p.gpt && (p.type == 0 || IsContainer(p.type)))) continue;
    if (p.start + p.sectors > s.sectors) continue;  // a table that points past the store's end
    p.fileSystem = ProbeFileSystem(fd, p.start * s.bytesPerSector, p.sectors * s.bytesPerSector);
  }
  if (fd >= 0) Sys().close(fd);
}

std::uint64_t FreeBytes(const std::string& path) {
  struct statvfs st {};
  if (Sys().statvfs(path.c_str(), &st) != 0) return 0;
  return FreeBytesToCaller(st);
}

std::vector<dev_t> DevNumbers(const HostStore& s) {
  std::vector<dev_t> devnos;
  if (s.devno) devnos.push_back(s.devno);
  for (const KernelPartition& k : s.kernelPartitions) {
    if (k.devno) devnos.push_back(k.devno);
  }
  return devnos;
}

// A --dest folder made real: its resolved path and the file system it is on; false with the reason.
bool ResolveDestination(const std::string& dest, std::string& path, dev_t& device, std::string& error) {
  char* resolved = Sys().realpath(dest.c_str(), nullptr);
  if (!resolved) {
    error = "--dest " + dest + ": " + std::strerror(errno);
    return false;
  }
  path = resolved;
  std::free(resolved);
  struct stat st {};
  if (Sys().stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "--dest " + dest + ": not a directory";
    return false;
  }
  if (FolderFromPath(path).empty()) {
    error = "--dest " + dest + ": cannot be a folder (it is '/' or its path holds a '\\')";
    return false;
  }
  // access() answers for this user and this mount: EACCES for a folder the user may not write into,
  // EROFS for a read-only mount, whoever asks.
  if (Sys().access(path.c_str(), W_OK | X_OK) != 0) {
    error = "--dest " + dest + ": cannot write there: " + std::strerror(errno);
    return false;
  }
  device = st.st_dev;
  return true;
}

// The --dest folders, when there are any, are the only folders: each becomes the folder of the store
// that holds its file system, or else of the first store without one. Two on one store: the one with
// more free space (the first of equals), since the dialog would choose that one of the two anyway.
bool PlaceDestinations(const std::vector<std::string>& dests, std::vector<HostStore>& stores, std::string& error) {
  struct Placed {
    const std::string* given;  // as the user wrote it
    std::string path;
    dev_t device;
  };
  std::vector<Placed> placed;
  for (const std::string& dest : dests) {
    Placed p{&dest, {}, 0};
    if (!ResolveDestination(dest, p.path, p.device, error)) return false;
    placed.push_back(p);
  }
  std::vector<std::uint64_t> freeOf(stores.size(), 0);
  std::vector<const Placed*> homeless;
  for (const Placed& p : placed) {
    HostStore* owner = nullptr;
    for (HostStore& s : stores) {
      const std::vector<dev_t> devnos = DevNumbers(s);
      if (std::find(devnos.begin(), devnos.end(), p.device) != devnos.end()) owner = &s;
    }
    if (!owner) {
      homeless.push_back(&p);
      continue;
    }
    const size_t row = static_cast<size_t>(owner - stores.data());
    const std::uint64_t free = FreeBytes(p.path);
    if (owner->folder.empty() || free > freeOf[row]) {
      owner->folder = FolderFromPath(p.path);
      freeOf[row] = free;
    }
  }
  for (const Placed* p : homeless) {
    auto owner = std::find_if(stores.begin(), stores.end(), [](const HostStore& s) { return s.folder.empty(); });
    if (owner == stores.end()) {
      error = "--dest " + *p->given + ": its file system belongs to no store, and every store has a folder";
      return false;
    }
    owner->folder = FolderFromPath(p->path);
  }
  return true;
}

}  // namespace

std::optional<std::vector<HostStore>> DiscoverStores(const HostOptions& options, std::string& error) {
  std::vector<HostStore> devices = ScanBlockDevices(options.sysfsRoot, options.devRoot);
  if (!options.onlyDevices.empty()) {
    std::erase_if(devices, [&](const HostStore& s) {
      return std::find(options.onlyDevices.begin(), options.onlyDevices.end(), s.kernelName) ==
             options.onlyDevices.end();
    });
  }
  std::sort(devices.begin(), devices.end(), [](const HostStore& a, const HostStore& b) {
    if (a.isLoop != b.isLoop) return b.isLoop;
    return NaturalLess(a.kernelName, b.kernelName);
  });

  std::vector<HostStore> images;
  for (const std::string& path : options.images) {
    HostStore s;
    if (!DescribeImage(path, s, error)) return std::nullopt;
    images.push_back(std::move(s));
  }

  std::vector<std::string> kernelNames;
  for (const HostStore& d : devices) kernelNames.push_back(d.kernelName);
  const std::vector<std::string> names = AssignDeviceNames(kernelNames, images.size());
  for (size_t i = 0; i < devices.size(); ++i) devices[i].device = names[i];
  for (size_t i = 0; i < images.size(); ++i) images[i].device = names[devices.size() + i];

  std::vector<HostStore> stores;
  const auto firstLoop = std::find_if(devices.begin(), devices.end(), [](const HostStore& s) { return s.isLoop; });
  stores.insert(stores.end(), devices.begin(), firstLoop);
  stores.insert(stores.end(), images.begin(), images.end());
  stores.insert(stores.end(), firstLoop, devices.end());

  const std::vector<MountEntry> mounts = ParseMountInfo(ReadText(options.mountInfo));
  const char* envHome = std::getenv("HOME");
  const std::string home = options.home ? *options.home : envHome ? envHome : "";
  struct stat homeStat {};
  const dev_t homeDev = !home.empty() && Sys().stat(home.c_str(), &homeStat) == 0 ? homeStat.st_dev : 0;
  Sector0Reads read0;
  for (HostStore& s : stores) {
    ReadPartitions(s, read0);
    // The user's --dest folders, when given, are the only candidates: the mount folders are left out.
    if (!s.isImage && options.dests.empty()) s.folder = FolderFromPath(ChooseStoreFolder(DevNumbers(s), mounts, home, homeDev, FreeBytes));
  }
  if (!PlaceDestinations(options.dests, stores, error)) return std::nullopt;
  return stores;
}
