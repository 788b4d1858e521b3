// The Windows API calls that the host backend makes, in standard C++ types: the one door to <windows.h>,
// so that no other file of the backend sees the system's own HANDLE and DWORD beside the dialog's.
// Every call that can fail returns false or an invalid handle and leaves the system's error code in `error`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win {

using Handle = std::intptr_t;
inline constexpr Handle kInvalid = -1;

// Opens a file or device for reading only (others may read and write it meanwhile).
Handle OpenForReading(const std::u16string& path, std::uint32_t& error);
// Opens a device without access, for the queries that need none (geometry, product name).
Handle OpenForQuery(const std::u16string& path, std::uint32_t& error);
// Creates (or replaces) a regular file written through to the medium, unbuffered: writes then need
// offsets, lengths and buffers aligned to kWriteAlignment. Refuses a name that is a link or a device.
Handle CreateUnbuffered(const std::u16string& path, std::uint32_t& error);
inline constexpr std::size_t kWriteAlignment = 4096;

bool ReadAt(Handle h, std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& got,
            std::uint32_t& error);
bool WriteAt(Handle h, std::uint64_t offset, const void* buffer, std::uint32_t length, std::uint32_t& written,
             std::uint32_t& error);
// Sets the end of the file at `size` bytes.
bool SetSize(Handle h, std::uint64_t size, std::uint32_t& error);
bool Flush(Handle h, std::uint32_t& error);
bool Close(Handle h, std::uint32_t& error);

// Renames a regular file; with `replace` a file of the new name is replaced in one step, and with
// `writeThrough` the call returns once the rename is on the medium. Refuses a source that is no file.
// Removes the regular file `path`.
bool Remove(const std::u16string& path, std::uint32_t& error);
bool Move(const std::u16string& from, const std::u16string& to, bool replace, bool writeThrough,
          std::uint32_t& error);

enum class FileKind { Regular, Disk, Other };
FileKind KindOf(Handle h);
std::optional<std::uint64_t> FileSize(Handle h);
// The bytes a file takes on its volume (GetCompressedFileSizeW: less than its size where it is sparse
// or compressed); nullopt when it cannot be asked.
std::optional<std::uint64_t> AllocatedSize(const std::u16string& path);

struct DriveGeometry {
  std::uint32_t bytesPerSector = 0;
  std::uint64_t bytes = 0;
};
// IOCTL_DISK_GET_DRIVE_GEOMETRY_EX of a disk.
std::optional<DriveGeometry> Geometry(Handle h);
struct DeviceDescription {
  std::string product;     // the product (model) name; empty when not known
  std::string serial;      // the serial number the device reports; empty when not known
  bool removable = false;  // the drive's medium can be taken out
};
// The product name, serial number and removable flag from IOCTL_STORAGE_QUERY_PROPERTY.
DeviceDescription Describe(Handle h);
// The numbers of the physical drives that hold the volume at `root` ("D:\").
std::vector<std::uint32_t> VolumeDisks(const std::u16string& root);
struct Extent {
  std::uint32_t disk = 0;
  std::uint64_t offset = 0, length = 0;
};
// Where the volume `device` ("\\.\D:", "\\?\Volume{...}" without the trailing backslash) lies on the
// physical drives (IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS); empty when it cannot be asked.
std::vector<Extent> VolumeExtents(const std::u16string& device);
// The names of every volume of the system ("\\?\Volume{...}\", FindFirstVolumeW).
std::vector<std::u16string> VolumeNames();
// The folders the volume `name` ("\\?\Volume{...}\") is mounted at ("D:\", "C:\cards\a\"); empty when none.
std::vector<std::u16string> VolumeMountPoints(const std::u16string& name);
// The name ("\\?\Volume{...}\") of the volume mounted at `root` ("D:\", "C:\cards\a\"); empty when none.
std::u16string VolumeNameAt(const std::u16string& root);
// The label of the volume at `root`; empty when it has none or cannot be asked.
std::u16string VolumeLabel(const std::u16string& root);

// Opens a physical drive (or, in tests, a file standing in for one) for reading and writing past every
// cache: unbuffered and written through, so offsets, lengths and buffers are aligned to the sector size,
// and overlapped, so that several threads' requests are in flight at once. Others may keep it open: the
// locks on its volumes keep file systems away.
Handle OpenDriveForWriting(const std::u16string& path, std::uint32_t& error);
// ReadAt and WriteAt on a handle of OpenDriveForWriting: the request waited for in the calling thread.
bool DriveReadAt(Handle h, std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& got,
                 std::uint32_t& error);
bool DriveWriteAt(Handle h, std::uint64_t offset, const void* buffer, std::uint32_t length,
                  std::uint32_t& written, std::uint32_t& error);
// Tells the system that the drive's partition table changed (IOCTL_DISK_UPDATE_PROPERTIES).
bool UpdateDiskProperties(Handle h, std::uint32_t& error);
// Opens the volume `device` for locking it.
Handle OpenVolume(const std::u16string& device, std::uint32_t& error);
// FSCTL_LOCK_VOLUME, FSCTL_DISMOUNT_VOLUME and FSCTL_UNLOCK_VOLUME on a handle of OpenVolume.
bool LockVolume(Handle h, std::uint32_t& error);
bool DismountVolume(Handle h, std::uint32_t& error);
bool UnlockVolume(Handle h, std::uint32_t& error);
// Waits `milliseconds`.
void Sleep(std::uint32_t milliseconds);
// The roots of the mounted fixed and removable drive letters ("C:\", "D:\"), in letter order.
std::vector<std::u16string> DriveLetterRoots();
// The root of the volume that holds `path` ("D:\" for "D:\images").
std::u16string VolumeOf(const std::u16string& path);
std::u16string FullPath(const std::u16string& path);
// The file system's name of the volume at `root` ("NTFS", "FAT32", "exFAT"); empty when not known.
std::u16string FileSystemName(const std::u16string& root);
bool IsDirectory(const std::u16string& path);
// Whether two paths name the same file (the same volume and file index), through links too.
bool SameFile(const std::u16string& a, const std::u16string& b);
// An environment variable's value; empty when unset.
std::u16string Environment(const std::u16string& name);

bool DiskFree(const std::u16string& folder, std::uint64_t& freeToCaller, std::uint64_t& total,
              std::uint64_t& totalFree, std::uint32_t& error);

struct Memory {
  std::uint64_t totalPhys = 0;
  std::uint64_t availPhys = 0;
  std::uint32_t load = 0;
};
Memory MemoryStatus();

// FormatMessageW's text for a system error code, without the trailing line break; empty when none.
std::u16string ErrorText(std::uint32_t code);

// Page-aligned memory from VirtualAlloc; nullptr with `error` when there is none.
void* AllocatePages(std::size_t size, std::uint32_t& error);
void FreePages(void* block);

}  // namespace win
