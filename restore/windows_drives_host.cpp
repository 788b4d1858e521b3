// This machine's physical drives and volumes for the Windows restore backend, and the place tests swap it in.
#include "restore/windows_drives_host.h"

#include "platform/windows/win_calls.h"
#include "restore/windows_drive_facts.h"
#include "toolkit/cstring.h"

namespace {

std::string Utf8(const std::u16string& s) { return CString(s).ToUtf8(); }
std::u16string Wide(const std::string& s) { return CString::FromUtf8(s).str(); }

// The drives a test put in place; null means the host's own.
WindowsDrives* g_drives = nullptr;

}  // namespace

// The host's object is a function-local static, built on the first call even when a test has put
// others in place, and kept to the end of the program.
WindowsDrives& HostWindowsDrives() {
  static SystemWindowsDrives host;
  return g_drives ? *g_drives : host;
}

void UseWindowsDrives(WindowsDrives* drives) { g_drives = drives; }

// The query handle is closed before the results are looked at, so no path out of this method
// leaves it open.
bool SystemWindowsDrives::Describe(std::uint32_t number, WindowsDriveInfo& info, std::uint32_t& error) {
  const win::Handle h = win::OpenForQuery(Wide(PhysicalDriveName(number)), error);
  if (h == win::kInvalid) return false;
  const std::optional<win::DriveGeometry> geometry = win::Geometry(h);
  const win::DeviceDescription description = win::Describe(h);
  std::uint32_t ignored = 0;
  win::Close(h, ignored);
  if (!geometry) {
    error = 1;  // ERROR_INVALID_FUNCTION: it is no disk
    return false;
  }
  info.sectorSize = geometry->bytesPerSector;
  info.bytes = geometry->bytes;
  info.model = description.product;
  info.serial = description.serial;
  info.removable = description.removable;
  return true;
}

// Volume names come with a trailing backslash. The device string drops it, for the extents and the
// field, while the mount points, file system and label are asked by the name with it.
std::vector<WindowsVolumeInfo> SystemWindowsDrives::Volumes() {
  std::vector<WindowsVolumeInfo> volumes;
  for (const std::u16string& name : win::VolumeNames()) {
    WindowsVolumeInfo v;
    std::u16string device = name;
    if (!device.empty() && device.back() == u'\\') device.pop_back();
    v.device = Utf8(device);
    const std::vector<win::Extent> extents = win::VolumeExtents(device);
    for (const win::Extent& e : extents) {
      v.disks.push_back(e.disk);
      v.bytes += e.length;
    }
    // bytes sums every extent, on all drives of a spanned volume, while offset is that of the
    // first extent as the system lists them.
    if (!extents.empty()) v.offset = extents.front().offset;
    for (const std::u16string& point : win::VolumeMountPoints(name)) v.mountPoints.push_back(Utf8(point));
    v.fileSystem = Utf8(win::FileSystemName(name));
    v.label = Utf8(win::VolumeLabel(name));
    volumes.push_back(std::move(v));
  }
  return volumes;
}

// Resolves the path to its full form and then to the root of its volume; no root gives empty. A
// root with no volume name is asked for its disks directly, otherwise the named volume's extents
// are read, one entry per extent, so a drive can appear twice.
std::vector<std::uint32_t> SystemWindowsDrives::DisksOfPath(const std::string& path) {
  const std::u16string root = win::VolumeOf(win::FullPath(Wide(path)));
  if (root.empty()) return {};
  std::u16string device = win::VolumeNameAt(root);
  if (device.empty()) return win::VolumeDisks(root);
  if (device.back() == u'\\') device.pop_back();
  std::vector<std::uint32_t> disks;
  for (const win::Extent& e : win::VolumeExtents(device)) disks.push_back(e.disk);
  return disks;
}

// Read from the SystemRoot environment variable; empty when it is unset, which ListWindowsDrives
// falls back from.
std::string SystemWindowsDrives::SystemFolder() { return Utf8(win::Environment(u"SystemRoot")); }

WindowsDrives::Handle SystemWindowsDrives::OpenVolume(const std::string& device, std::uint32_t& error) {
  return win::OpenVolume(Wide(device), error);
}
bool SystemWindowsDrives::LockVolume(Handle volume, std::uint32_t& error) { return win::LockVolume(volume, error); }
bool SystemWindowsDrives::DismountVolume(Handle volume, std::uint32_t& error) { return win::DismountVolume(volume, error); }
bool SystemWindowsDrives::UnlockVolume(Handle volume, std::uint32_t& error) { return win::UnlockVolume(volume, error); }

WindowsDrives::Handle SystemWindowsDrives::OpenDrive(std::uint32_t number, std::uint32_t& error) {
  return win::OpenDriveForWriting(Wide(PhysicalDriveName(number)), error);
}

bool SystemWindowsDrives::ReadAt(Handle drive, std::uint64_t offset, void* bytes, std::uint32_t length,
                                 std::uint32_t& got, std::uint32_t& error) {
  return win::DriveReadAt(drive, offset, bytes, length, got, error);
}

bool SystemWindowsDrives::WriteAt(Handle drive, std::uint64_t offset, const void* bytes, std::uint32_t length,
                                  std::uint32_t& written, std::uint32_t& error) {
  return win::DriveWriteAt(drive, offset, bytes, length, written, error);
}

bool SystemWindowsDrives::Flush(Handle drive, std::uint32_t& error) { return win::Flush(drive, error); }

// A drive that cannot be opened is skipped, and the update's error is not reported.
void SystemWindowsDrives::Rescan(std::uint32_t number) {
  std::uint32_t error = 0;
  const win::Handle h = win::OpenForQuery(Wide(PhysicalDriveName(number)), error);
  if (h == win::kInvalid) return;
  win::UpdateDiskProperties(h, error);
  win::Close(h, error);
}

// Close's error is dropped.
void SystemWindowsDrives::Close(Handle handle) {
  std::uint32_t error = 0;
  win::Close(handle, error);
}

// When the system has no text for a code, the code itself is given: 5 becomes "error 5".
std::string SystemWindowsDrives::ErrorText(std::uint32_t code) {
  const std::string text = Utf8(win::ErrorText(code));
  return text.empty() ? "error " + std::to_string(code) : text;
}

void SystemWindowsDrives::Wait(std::uint32_t milliseconds) { win::Sleep(milliseconds); }
