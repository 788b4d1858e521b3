// Host facts of a restore target from sysfs, /proc/self/mountinfo and /proc/swaps.
#include "restore/host_target_facts.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <blkid/blkid.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// /sys/dev/block/MAJOR:MINOR is a link. canonical resolves it to the device's own sysfs folder,
// where a partition's folder lies inside its disk's folder. On error the result is empty, and
// DisksUnder adds nothing for an empty folder.
std::string SysDir(dev_t device) {
  std::error_code ec;
  const fs::path dir = fs::canonical("/sys/dev/block/" + std::to_string(::major(device)) + ":" + std::to_string(::minor(device)), ec);
  return ec ? "" : dir.string();
}

// The kernel names of the whole disks under the block device whose sysfs folder is `dir`: itself, its
// disk when it is a partition, the disks below a device-mapper or md layer.
void DisksUnder(const std::string& dir, std::set<std::string>& disks, int depth = 0) {
  // The depth limit bounds the walk down through layered devices.
  if (dir.empty() || depth > 8) return;
  std::error_code ec;
  // A partition's folder sits inside its disk's folder, so the parent's name is the disk: for sda1
  // it is sda.
  if (fs::exists(dir + "/partition", ec)) {
    disks.insert(fs::path(dir).parent_path().filename().string());
    return;
  }
  bool layered = false;
  // `slaves` lists the devices a device-mapper or md device is built on, and each is walked in
  // turn. When the folder is missing, the error_code form ends the loop at once, and the device
  // counts as a disk itself.
  for (const auto& slave : fs::directory_iterator(dir + "/slaves", ec)) {
    layered = true;
    DisksUnder(fs::canonical(slave.path(), ec).string(), disks, depth + 1);
  }
  if (!layered) disks.insert(fs::path(dir).filename().string());
}

std::set<std::string> DisksOf(dev_t device) {
  std::set<std::string> disks;
  DisksUnder(SysDir(device), disks);
  return disks;
}

struct MountEntry {
  dev_t device = 0;
  std::string mountPoint, source;
};

// mountinfo escapes blanks in paths as \040.
std::string Unescape(const std::string& field) {
  // A backslash and the three characters after it are read as one octal character code: "\040"
  // becomes a blank.
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<MountEntry> Mounts() {
  std::vector<MountEntry> mounts;
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, numbers, root, point, word;
    // A mountinfo line holds the mount id, the parent id, MAJOR:MINOR, the root and the mount
    // point. Optional fields follow up to a lone "-", and after it come the file system type and
    // the source.
    fields >> id >> parent >> numbers >> root >> point;
    while (fields >> word && word != "-") {}
    std::string type, source;
    fields >> type >> source;
    const std::size_t colon = numbers.find(':');
    if (colon == std::string::npos) continue;
    MountEntry entry;
    // The device comes from the MAJOR:MINOR field: "8:1" gives makedev(8, 1).
    entry.device = ::makedev(std::stoul(numbers.substr(0, colon)), std::stoul(numbers.substr(colon + 1)));
    entry.mountPoint = Unescape(point);
    entry.source = Unescape(source);
    mounts.push_back(entry);
  }
  return mounts;
}

// The disks a mounted file system lies on: by its device number, or (btrfs and others give anonymous
// numbers) by the device node it was mounted from.
std::set<std::string> DisksOfMount(const MountEntry& m) {
  // Both ways are merged: the device number alone misses btrfs, and the source alone misses a
  // mount whose source is not a /dev node.
  std::set<std::string> disks = DisksOf(m.device);
  struct stat st {};
  if (m.source.rfind("/dev/", 0) == 0 && ::stat(m.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
    disks.merge(DisksOf(st.st_rdev));
  return disks;
}

// The disks the file system holding `path` lies on.
std::set<std::string> DisksOfPath(const std::string& path, const std::vector<MountEntry>& mounts) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // A file's st_dev may be an anonymous number with no sysfs folder. Each mount with that number
  // adds the disks of its source.
  std::set<std::string> disks = DisksOf(st.st_dev);
  for (const MountEntry& m : mounts)
    if (m.device == st.st_dev) disks.merge(DisksOfMount(m));
  return disks;
}

std::string FirstLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

TargetFacts HostTargetFacts(const std::string& path, const std::vector<std::string>& imageFiles) {
  TargetFacts facts;
  facts.path = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
    facts.blockDevice = false;
    return facts;
  }
  const std::string dir = SysDir(st.st_rdev);
  std::error_code ec;
  // A partition is reported only by its disk, as "/dev/sda" for sda1, and returns early with no
  // size, mounts or swaps gathered.
  if (fs::exists(dir + "/partition", ec)) {
    facts.partitionOf = "/dev/" + fs::path(dir).parent_path().filename().string();
    return facts;
  }
  const std::string disk = fs::path(dir).filename().string();
  // sysfs counts size in 512-byte units whatever the sector size is: "15523840" gives 7948206080
  // bytes. The leading "0" makes an empty read parse as 0 rather than throw.
  facts.sizeBytes = std::stoull("0" + FirstLine(dir + "/size")) * 512;
  const std::vector<MountEntry> mounts = Mounts();
  for (const MountEntry& m : mounts) {
    if (!DisksOfMount(m).count(disk)) continue;
    facts.mounts.push_back(m.source + " on " + m.mountPoint);
    // The first mount of "/" or "/boot" from this disk, in mountinfo order, becomes the system
    // mount.
    if (facts.systemMount.empty() && (m.mountPoint == "/" || m.mountPoint == "/boot")) facts.systemMount = m.mountPoint;
  }
  // A second check by path finds "/" or "/boot" on the disk through its file's device, where no
  // mount entry above matched.
  for (const char* system : {"/", "/boot"})
    if (facts.systemMount.empty() && DisksOfPath(system, mounts).count(disk)) facts.systemMount = system;
  for (const std::string& file : imageFiles)
    if (facts.imageFile.empty() && DisksOfPath(file, mounts).count(disk)) facts.imageFile = file;
  std::ifstream swaps("/proc/swaps");
  std::string line;
  // The first line of /proc/swaps is a heading, not a swap.
  std::getline(swaps, line);  // the heading
  while (std::getline(swaps, line)) {
    // The swap's name is its first field, up to a blank or tab, escaped as in mountinfo.
    const std::string name = Unescape(line.substr(0, line.find_first_of(" \t")));
    struct stat sw {};
    if (::stat(name.c_str(), &sw) != 0) continue;
    // A swap partition counts by the disks under its device node, and a swap file by the disks of
    // the file system that holds it.
    if ((S_ISBLK(sw.st_mode) ? DisksOf(sw.st_rdev) : DisksOfPath(name, mounts)).count(disk)) facts.swaps.push_back(name);
  }
  return facts;
}

std::vector<HostMount> HostMountsOn(const std::string& path) {
  std::vector<HostMount> points;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return points;
  const std::string disk = fs::path(SysDir(st.st_rdev)).filename().string();
  for (const MountEntry& m : Mounts())
    if (DisksOfMount(m).count(disk)) points.push_back({m.source, m.mountPoint});
  return points;
}

std::vector<PartitionSummary> HostPartitions(const std::string& path) {
  std::vector<PartitionSummary> parts;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return parts;
  const std::string dir = SysDir(st.st_rdev);
  std::error_code ec;
  // Only children of the disk's sysfs folder that hold a `partition` file are partitions; the
  // other entries are skipped.
  for (const auto& child : fs::directory_iterator(dir, ec)) {
    if (!fs::exists(child.path() / "partition", ec)) continue;
    PartitionSummary part;
    part.name = "/dev/" + child.path().filename().string();
    part.sizeBytes = std::stoull("0" + FirstLine((child.path() / "size").string())) * 512;
    // The probe reads the partition's superblock through its device node. If the probe cannot be
    // made, type and label stay empty.
    if (blkid_probe probe = blkid_new_probe_from_filename(part.name.c_str())) {
      blkid_probe_enable_superblocks(probe, 1);
      blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
      const char* value = nullptr;
      // TYPE and LABEL are read only when the probe succeeds. When nothing is found or the result
      // is ambiguous, both stay empty.
      if (blkid_do_safeprobe(probe) == 0) {
        if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0) part.type = value;
        if (blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0) part.label = value;
      }
      blkid_free_probe(probe);
    }
    parts.push_back(part);
  }
  // Sorting by length first keeps numeric order: "/dev/sda2" (9 characters) comes before
  // "/dev/sda10" (10).
  std::sort(parts.begin(), parts.end(), [](const PartitionSummary& a, const PartitionSummary& b) {
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
  });
  return parts;
}
