// The Windows host's stores: physical drives through the disk requests, image files by their size,
// partitions from sector 0, folders from the drive letters and --dest.
#include "platform/windows/windows_discovery.h"

#include <map>

#include "platform/linux/device_names.h"
#include "platform/linux/partition_rows.h"
#include "platform/windows/win_calls.h"
#include "storage/gpt.h"
#include "storage/gpt_reader.h"
#include "platform/windows/windows_folders.h"
#include "toolkit/cstring.h"

namespace {

std::string Utf8(const std::u16string& s) { return CString(s).ToUtf8(); }
std::u16string Wide(const std::string& s) { return CString::FromUtf8(s).str(); }
// An unknown code such as 1234 reads "error 1234".
std::string ErrorOf(std::uint32_t code) {
  const std::u16string text = win::ErrorText(code);
  return text.empty() ? "error " + std::to_string(code) : Utf8(text);
}

// Sector 0 of an open store, when it can be read.
std::optional<std::vector<std::uint8_t>> SectorZero(win::Handle h, std::uint32_t bytesPerSector) {
  // At least 512 bytes are read even when the sector size is smaller or 0. A short read counts as
  // unreadable.
  std::vector<std::uint8_t> sector(bytesPerSector < 512 ? 512 : bytesPerSector);
  std::uint32_t got = 0, error = 0;
  if (!win::ReadAt(h, 0, sector.data(), static_cast<std::uint32_t>(sector.size()), got, error) ||
      got != sector.size())
    return std::nullopt;
  return sector;
}

void ReadPartitions(HostStore& s) {
  std::uint32_t error = 0;
  const win::Handle h = win::OpenForReading(Wide(s.path), error);
  std::optional<std::vector<std::uint8_t>> sector0;
  if (h != win::kInvalid) sector0 = SectorZero(h, s.bytesPerSector);
  // PartitionRows gets nullopt when the store could not be opened or read.
  s.partitions = PartitionRows(s.device, s.bytesPerSector, sector0, {});
  if (sector0 && HasProtectiveEntry(sector0->data())) {
    // Behind a protective entry the rows follow the GUID partition table, as on Linux.
    const SectorReader read = [&](std::uint64_t lba, std::uint32_t count, BYTE* out) {
      // Sizes are computed in 64 bits, so count × sector size cannot wrap. A read over 4 GiB is
      // refused; 32 sectors of 4096 bytes come to 131072 bytes.
      const std::uint64_t length = std::uint64_t{count} * s.bytesPerSector;
      std::uint32_t got = 0, code = 0;
      return length <= 0xFFFFFFFFu &&
             win::ReadAt(h, lba * s.bytesPerSector, out, static_cast<std::uint32_t>(length), got, code) &&
             got == length;
    };
    const GptTable table = ReadGpt(read, s.bytesPerSector, s.sectors, UINT64_MAX);
    // The rows from sector 0 stay whenever the GPT cannot be read in full.
    if (table.status == GptTable::Status::Ok) s.partitions = GptPartitionRows(s.device, table.rows);
  }
  // Closed only after ReadGpt's last call to the lambda, which reads through `h`.
  if (h != win::kInvalid) win::Close(h, error);
}

std::vector<WindowsStore> PhysicalDrives(int count) {
  std::vector<WindowsStore> drives;
  for (int n = 0; n < count; ++n) {
    // Numbers that cannot be opened are skipped. diskNumber keeps the system's own number, so the
    // list can have gaps.
    const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(n);
    std::uint32_t error = 0;
    const win::Handle h = win::OpenForQuery(Wide(path), error);
    if (h == win::kInvalid) continue;
    const std::optional<win::DriveGeometry> geometry = win::Geometry(h);
    const win::DeviceDescription description = win::Describe(h);
    const std::string& product = description.product;
    win::Close(h, error);
    // A drive with no geometry, a zero sector size or less than one whole sector is skipped.
    // 512-byte sectors and 1,000,000,000 bytes give 1,953,125 sectors.
    if (!geometry || geometry->bytesPerSector == 0 || geometry->bytes / geometry->bytesPerSector == 0) continue;
    WindowsStore d;
    d.diskNumber = n;
    d.store.kernelName = "drive" + std::to_string(n);
    d.store.storeName = product.empty() ? "PhysicalDrive" + std::to_string(n) : product;
    d.store.path = path;
    d.store.removable = description.removable;
    d.store.bytesPerSector = geometry->bytesPerSector;
    d.store.sectors = geometry->bytes / geometry->bytesPerSector;
    drives.push_back(std::move(d));
  }
  return drives;
}

bool DescribeImage(const std::string& path, HostStore& s, std::string& error) {
  std::uint32_t code = 0;
  const win::Handle h = win::OpenForReading(Wide(path), code);
  if (h == win::kInvalid) {
    error = "--image " + path + ": " + ErrorOf(code);
    return false;
  }
  const win::FileKind kind = win::KindOf(h);
  std::uint64_t bytes = 0;
  if (kind == win::FileKind::Regular) {
    // For a regular file the sector size stays whatever `s` already holds.
    bytes = win::FileSize(h).value_or(0);
  } else if (kind == win::FileKind::Disk) {
    const std::optional<win::DriveGeometry> geometry = win::Geometry(h);
    if (geometry && geometry->bytesPerSector) {
      s.bytesPerSector = geometry->bytesPerSector;
      bytes = geometry->bytes;
    }
  }
  win::Close(h, code);
  // Checked after the close, so the handle is released on this path too.
  if (kind == win::FileKind::Other) {
    error = "--image " + path + ": not a disk image file or drive";
    return false;
  }
  // A remainder is dropped; a 1,000,000-byte file at 512 gives 1953 sectors.
  s.sectors = bytes / s.bytesPerSector;
  if (s.sectors == 0) {
    error = "--image " + path + ": holds no whole sector";
    return false;
  }
  s.isImage = true;
  s.path = path;
  const size_t cut = path.find_last_of("\\/");
  // The name is what follows the last slash or backslash, or the whole path when there is none.
  s.storeName = cut == std::string::npos ? path : path.substr(cut + 1);
  return true;
}

std::uint64_t FreeBytes(const std::u16string& directory) {
  std::uint64_t freeToCaller = 0, total = 0, totalFree = 0;
  std::uint32_t error = 0;
  // A folder that cannot be asked counts as having no free space.
  return win::DiskFree(directory, freeToCaller, total, totalFree, error) ? freeToCaller : 0;
}

// Each drive letter belongs to the physical drive that holds it. The system drive's root is no place
// for images (a user cannot write there): the user's profile folder stands for it.
void PlaceDriveLetters(std::vector<WindowsStore>& stores) {
  const std::u16string profile = win::Environment(u"USERPROFILE");
  const std::u16string profileVolume = profile.empty() ? std::u16string() : win::VolumeOf(profile);
  std::map<int, std::vector<FolderCandidate>> candidates;
  for (const std::u16string& root : win::DriveLetterRoots()) {
    // The profile folder replaces only the root that exactly matches its volume root.
    const std::u16string directory = !profileVolume.empty() && root == profileVolume ? profile : root;
    // A letter spread over several disks becomes a candidate on each of them.
    for (std::uint32_t disk : win::VolumeDisks(root))
      candidates[static_cast<int>(disk)].push_back({directory, FreeBytes(directory)});
  }
  for (WindowsStore& s : stores) {
    auto it = candidates.find(s.diskNumber);
    // Image stores and drives that no letter reaches keep their folder as it was.
    if (s.diskNumber >= 0 && it != candidates.end()) s.store.folder = Utf8(FolderText(ChooseFolder(it->second)));
  }
}

bool PlaceDestinations(const std::vector<std::string>& dests, std::vector<WindowsStore>& stores,
                       std::string& error) {
  for (const std::string& dest : dests) {
    const std::u16string full = win::FullPath(Wide(dest));
    if (full.empty() || !win::IsDirectory(full)) {
      error = "--dest " + dest + ": not a directory";
      return false;
    }
    WindowsStore* holder = nullptr;
    // Every store is matched against all the disks that hold the folder's volume.
    const std::vector<std::uint32_t> disks = win::VolumeDisks(win::VolumeOf(full));
    for (WindowsStore& s : stores) {
      for (std::uint32_t disk : disks) {
        // `holder` is set once, so the first matching store in store order wins.
        if (!holder && s.diskNumber == static_cast<int>(disk)) holder = &s;
      }
    }
    // A folder on no store's drive (a network share, a drive Windows does not list) goes to the first
    // store without a folder, typically an --image store.
    for (WindowsStore& s : stores) {
      if (!holder && s.store.folder.empty()) holder = &s;
    }
    if (!holder) {
      error = "--dest " + dest + ": its drive belongs to no store, and every store has a folder";
      return false;
    }
    // A later --dest on the same store replaces the folder set by an earlier one or by
    // PlaceDriveLetters.
    holder->store.folder = Utf8(FolderText(full));
  }
  return true;
}

}  // namespace

std::optional<std::vector<WindowsStore>> DiscoverWindowsStores(const WindowsHostOptions& options,
                                                               std::string& error) {
  std::vector<WindowsStore> stores = PhysicalDrives(options.physicalDrives);
  for (const std::string& path : options.images) {
    WindowsStore image;
    if (!DescribeImage(path, image.store, error)) return std::nullopt;
    stores.push_back(std::move(image));
  }
  std::vector<std::string> driveNames;
  for (const WindowsStore& s : stores) {
    // Only the drives' kernel names are passed; images go in as a count.
    if (!s.store.isImage) driveNames.push_back(s.store.kernelName);
  }
  const std::vector<std::string> names = AssignDeviceNames(driveNames, options.images.size());
  // Names are given out in store order: drives first, then images in --image order.
  for (size_t i = 0; i < stores.size(); ++i) stores[i].store.device = names[i];
  // Runs after the names are set, because PartitionRows is given s.device.
  for (WindowsStore& s : stores) ReadPartitions(s.store);
  PlaceDriveLetters(stores);
  // Runs after PlaceDriveLetters, so a --dest replaces a folder chosen from the drive letters.
  if (!PlaceDestinations(options.dests, stores, error)) return std::nullopt;
  return stores;
}
