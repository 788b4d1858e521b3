// The Windows API behind win_calls.h.
#include <windows.h>
#include <winioctl.h>

#include "platform/windows/win_calls.h"

namespace win {
namespace {

// The cast relies on wchar_t being a 16-bit UTF-16 unit on Windows, so the code units pass
// unchanged. The pointer is valid only while `s` lives and is not changed.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
// Copies up to the first null, so a string with an embedded null is cut there.
std::u16string U(const wchar_t* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }
HANDLE H(Handle h) { return reinterpret_cast<HANDLE>(h); }
// GetLastError is read straight after the failing CreateFileW, before any other call can replace
// it.
Handle Wrap(HANDLE h, std::uint32_t& error) {
  if (h == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return kInvalid;
  }
  return reinterpret_cast<Handle>(h);
}
// Splits a 64-bit offset into the two DWORD halves; 0x100000200 gives Offset 0x200 and OffsetHigh
// 1. The rest stays zero, so no event is set.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

// Write sharing lets a file or drive that another program holds open still be read.
Handle OpenForReading(const std::u16string& path, std::uint32_t& error) {
  return Wrap(::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr),
              error);
}

// Access 0 needs no read right on the device, yet the geometry and property requests still answer
// on it.
Handle OpenForQuery(const std::u16string& path, std::uint32_t& error) {
  return Wrap(::CreateFileW(W(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
              error);
}

// A name that does not exist yet gives INVALID_FILE_ATTRIBUTES and passes on to creation. Each
// refusal reports ERROR_ALREADY_EXISTS.
Handle CreateUnbuffered(const std::u16string& path, std::uint32_t& error) {
  // A link, or a name that leads anywhere but a plain file, is not replaced.
  const DWORD attributes = ::GetFileAttributesW(W(path));
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
    error = ERROR_ALREADY_EXISTS;
    return kInvalid;
  }
  // FILE_SHARE_DELETE: the finished image is renamed while it is still open.
  const Handle h = Wrap(::CreateFileW(W(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH |
                                          FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr),
                        error);
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, and GetFileType then
  // refuses anything not on a disk, such as a pipe. The handle is closed before the refusal is
  // returned.
  if (h != kInvalid && ::GetFileType(H(h)) != FILE_TYPE_DISK) {
    ::CloseHandle(H(h));
    error = ERROR_ALREADY_EXISTS;
    return kInvalid;
  }
  return h;
}

bool ReadAt(Handle h, std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& got,
            std::uint32_t& error) {
  // An offset in OVERLAPPED makes the read positional on a synchronous handle, so calls at
  // different offsets need no shared file pointer.
  OVERLAPPED at = At(offset);
  DWORD n = 0;
  const bool ok = ::ReadFile(H(h), buffer, length, &n, &at);
  got = n;
  if (!ok) {
    error = ::GetLastError();
    // On end of file, `error` is still set while the result is true, so callers go by `got`.
    if (error == ERROR_HANDLE_EOF) return true;  // nothing there: got is 0
  }
  return ok;
}

bool WriteAt(Handle h, std::uint64_t offset, const void* buffer, std::uint32_t length, std::uint32_t& written,
             std::uint32_t& error) {
  // `written` can be less than `length` while the call succeeds, so callers compare the two.
  OVERLAPPED at = At(offset);
  DWORD n = 0;
  const bool ok = ::WriteFile(H(h), buffer, length, &n, &at);
  written = n;
  if (!ok) error = ::GetLastError();
  return ok;
}

bool SetSize(Handle h, std::uint64_t size, std::uint32_t& error) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  // Moves the end of the file either way; shrinking drops the bytes past `size`, and growing adds
  // bytes after the old end.
  if (::SetFileInformationByHandle(H(h), FileEndOfFileInfo, &end, sizeof(end))) return true;
  error = ::GetLastError();
  return false;
}

bool Flush(Handle h, std::uint32_t& error) {
  // Returns once the system has sent the file's buffered data and metadata to the medium.
  if (::FlushFileBuffers(H(h))) return true;
  error = ::GetLastError();
  return false;
}

bool Close(Handle h, std::uint32_t& error) {
  if (::CloseHandle(H(h))) return true;
  error = ::GetLastError();
  return false;
}

bool Move(const std::u16string& from, const std::u16string& to, bool replace, bool writeThrough,
          std::uint32_t& error) {
  // A missing source fails here with the system's own code, for example file not found.
  const DWORD attributes = ::GetFileAttributesW(W(from));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = ::GetLastError();
    return false;
  }
  const DWORD target = ::GetFileAttributesW(W(to));
  // A target that does not exist adds no bits. So the call refuses when the source, or an existing
  // target, is a directory, link or device.
  if ((attributes | (target == INVALID_FILE_ATTRIBUTES ? 0 : target)) &
      (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  // Without MOVEFILE_REPLACE_EXISTING an existing target makes MoveFileExW fail.
  const DWORD flags = (replace ? MOVEFILE_REPLACE_EXISTING : 0) | (writeThrough ? MOVEFILE_WRITE_THROUGH : 0);
  if (::MoveFileExW(W(from), W(to), flags)) return true;
  error = ::GetLastError();
  return false;
}

bool Remove(const std::u16string& path, std::uint32_t& error) {
  // Follows the same rule as Move: a missing path gives the system's error, and anything but a
  // plain file is refused with ERROR_INVALID_PARAMETER.
  const DWORD attributes = ::GetFileAttributesW(W(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = ::GetLastError();
    return false;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  if (::DeleteFileW(W(path))) return true;
  error = ::GetLastError();
  return false;
}

FileKind KindOf(Handle h) {
  // Pipes, consoles and other non-disk handles are sorted out before any disk query.
  if (::GetFileType(H(h)) != FILE_TYPE_DISK) return FileKind::Other;
  BY_HANDLE_FILE_INFORMATION info{};
  // Files and directories answer GetFileInformationByHandle, and a directory counts as Other.
  if (::GetFileInformationByHandle(H(h), &info))
    return info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::Other : FileKind::Regular;
  return Geometry(h) ? FileKind::Disk : FileKind::Other;  // a device answers the disk requests instead
}

std::optional<std::uint64_t> FileSize(Handle h) {
  LARGE_INTEGER size{};
  // Gives nullopt when the handle cannot be asked, so DescribeImage's value_or(0) turns it into
  // zero sectors.
  if (!::GetFileSizeEx(H(h), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<DriveGeometry> Geometry(Handle h) {
  DISK_GEOMETRY_EX geometry{};
  DWORD n = 0;
  // IOCTL_DISK_GET_DRIVE_GEOMETRY_EX fails on handles that are not disks, which gives nullopt.
  if (!::DeviceIoControl(H(h), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof(geometry), &n,
                         nullptr))
    return std::nullopt;
  return DriveGeometry{geometry.Geometry.BytesPerSector, static_cast<std::uint64_t>(geometry.DiskSize.QuadPart)};
}

DeviceDescription Describe(Handle h) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  // The buffer holds the descriptor and the strings it points into by offset. A failed call, or an
  // answer shorter than the descriptor, gives the default: empty strings and not removable.
  alignas(8) char buffer[1024] = {};
  DWORD n = 0;
  if (!::DeviceIoControl(H(h), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), buffer, sizeof(buffer), &n,
                         nullptr) ||
      n < sizeof(STORAGE_DEVICE_DESCRIPTOR))
    return {};
  const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer);
  DeviceDescription d;
  d.removable = descriptor->RemovableMedia != FALSE;
  // Offset 0 means the field is absent, and an offset at or past `n` lies outside the answer.
  // strnlen stops at the end of the returned bytes; with at = 60 and n = 100 it reads at most 40.
  // Spaces are then trimmed at both ends.
  auto text = [&](DWORD at) {
    std::string value;
    if (at == 0 || at >= n) return value;
    value.assign(buffer + at, strnlen(buffer + at, n - at));
    while (!value.empty() && value.back() == ' ') value.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    return value;
  };
  d.product = text(descriptor->ProductIdOffset);
  d.serial = text(descriptor->SerialNumberOffset);
  return d;
}

std::vector<std::uint32_t> VolumeDisks(const std::u16string& root) {
  std::vector<std::uint32_t> disks;
  // Only the letter and colon are kept, so "D:\" becomes "\\.\D:". Each extent adds its disk, so a
  // volume spread over two disks gives both numbers, and a disk may repeat.
  for (const Extent& e : VolumeExtents(u"\\\\.\\" + root.substr(0, 2)))  // "\\.\D:"
    disks.push_back(e.disk);
  return disks;
}

std::vector<Extent> VolumeExtents(const std::u16string& device) {
  std::uint32_t error = 0;
  const Handle h = OpenForQuery(device, error);
  // Any failure to open or ask gives an empty list, the same as a volume on no disk.
  if (h == kInvalid) return {};
  // The struct holds one DISK_EXTENT itself, so 15 more make room for 16, the bound of the loop
  // below.
  alignas(8) char buffer[sizeof(VOLUME_DISK_EXTENTS) + 15 * sizeof(DISK_EXTENT)] = {};
  DWORD n = 0;
  std::vector<Extent> extents;
  if (::DeviceIoControl(H(h), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer, sizeof(buffer), &n,
                        nullptr)) {
    const auto* list = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer);
    for (DWORD i = 0; i < list->NumberOfDiskExtents && i < 16; ++i)
      extents.push_back({static_cast<std::uint32_t>(list->Extents[i].DiskNumber),
                         static_cast<std::uint64_t>(list->Extents[i].StartingOffset.QuadPart),
                         static_cast<std::uint64_t>(list->Extents[i].ExtentLength.QuadPart)});
  }
  ::CloseHandle(H(h));
  return extents;
}

std::vector<std::u16string> VolumeNames() {
  std::vector<std::u16string> names;
  wchar_t name[MAX_PATH + 1] = {};
  // The search ends when FindNextVolumeW fails, whether there are no more volumes or an error
  // occurred. Both simply end the list.
  const HANDLE search = ::FindFirstVolumeW(name, MAX_PATH);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.push_back(U(name));
  while (::FindNextVolumeW(search, name, MAX_PATH));
  ::FindVolumeClose(search);
  return names;
}

std::vector<std::u16string> VolumeMountPoints(const std::u16string& name) {
  std::vector<wchar_t> paths(1024);
  DWORD needed = 0;
  if (!::GetVolumePathNamesForVolumeNameW(W(name), paths.data(), static_cast<DWORD>(paths.size()), &needed)) {
    // When the buffer is too small, `needed` gives the size and one more call is made. Any other
    // failure gives an empty list.
    if (::GetLastError() != ERROR_MORE_DATA || needed == 0) return {};
    paths.assign(needed, L'\0');
    if (!::GetVolumePathNamesForVolumeNameW(W(name), paths.data(), needed, &needed)) return {};
  }
  std::vector<std::u16string> points;  // a list of strings, each ended by a null, ended by an empty one
  // The walk stops at the empty string or at the end of the buffer, whichever comes first.
  for (const wchar_t* p = paths.data(); p < paths.data() + paths.size() && *p; p += wcslen(p) + 1)
    points.push_back(U(p));
  return points;
}

std::u16string VolumeNameAt(const std::u16string& root) {
  wchar_t name[MAX_PATH + 1] = {};
  // Any failure, such as a path that is not a mount point, gives an empty name.
  if (!::GetVolumeNameForVolumeMountPointW(W(root), name, MAX_PATH)) return {};
  return U(name);
}

std::u16string VolumeLabel(const std::u16string& root) {
  wchar_t label[MAX_PATH + 1] = {};
  // An empty label and a failed call both give an empty string.
  if (!::GetVolumeInformationW(W(root), label, MAX_PATH, nullptr, nullptr, nullptr, nullptr, 0)) return {};
  return U(label);
}

Handle OpenDriveForWriting(const std::u16string& path, std::uint32_t& error) {
  // With FILE_FLAG_OVERLAPPED, each request must carry an OVERLAPPED that is waited on.
  // DriveReadAt and DriveWriteAt do this through Transfer.
  return Wrap(::CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OVERLAPPED,
                            nullptr),
              error);
}

namespace {

// One request on an overlapped handle, waited for: its own event, so that threads do not wake each other.
bool Transfer(Handle h, std::uint64_t offset, void* buffer, std::uint32_t length, bool write, std::uint32_t& done,
              std::uint32_t& error) {
  OVERLAPPED at = At(offset);
  // Manual reset and not signaled at the start; GetOverlappedResult waits on this event.
  at.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!at.hEvent) {
    error = ::GetLastError();
    return false;
  }
  DWORD n = 0;
  // The byte count is passed as nullptr, as for overlapped handles; the count comes from
  // GetOverlappedResult. A pending request counts as started.
  BOOL ok = write ? ::WriteFile(H(h), buffer, length, nullptr, &at) : ::ReadFile(H(h), buffer, length, nullptr, &at);
  if (!ok && ::GetLastError() == ERROR_IO_PENDING) ok = TRUE;
  if (ok) ok = ::GetOverlappedResult(H(h), &at, &n, TRUE);
  // The error is read before CloseHandle, so the close cannot replace it.
  if (!ok) error = ::GetLastError();
  ::CloseHandle(at.hEvent);
  done = n;
  if (!ok && !write && error == ERROR_HANDLE_EOF) return true;  // nothing there: done is 0
  return ok;
}

bool VolumeControl(Handle h, DWORD code, std::uint32_t& error) {
  DWORD n = 0;
  // These control codes take no input and return no output, so only success matters.
  if (::DeviceIoControl(H(h), code, nullptr, 0, nullptr, 0, &n, nullptr)) return true;
  error = ::GetLastError();
  return false;
}

}  // namespace

bool DriveReadAt(Handle h, std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& got,
                 std::uint32_t& error) {
  return Transfer(h, offset, buffer, length, false, got, error);
}

bool DriveWriteAt(Handle h, std::uint64_t offset, const void* buffer, std::uint32_t length,
                  std::uint32_t& written, std::uint32_t& error) {
  // Transfer takes one pointer type for both directions; a write only reads from the buffer.
  return Transfer(h, offset, const_cast<void*>(buffer), length, true, written, error);
}

bool UpdateDiskProperties(Handle h, std::uint32_t& error) { return VolumeControl(h, IOCTL_DISK_UPDATE_PROPERTIES, error); }

Handle OpenVolume(const std::u16string& device, std::uint32_t& error) {
  // Opened without the overlapped flag, so each VolumeControl call returns once the request is
  // done.
  return Wrap(::CreateFileW(W(device), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr),
              error);
}

bool LockVolume(Handle h, std::uint32_t& error) { return VolumeControl(h, FSCTL_LOCK_VOLUME, error); }
bool DismountVolume(Handle h, std::uint32_t& error) { return VolumeControl(h, FSCTL_DISMOUNT_VOLUME, error); }
bool UnlockVolume(Handle h, std::uint32_t& error) { return VolumeControl(h, FSCTL_UNLOCK_VOLUME, error); }
void Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

std::vector<std::u16string> DriveLetterRoots() {
  std::vector<std::u16string> roots;
  const DWORD letters = ::GetLogicalDrives();
  // Bit i of the mask stands for the letter 'A' + i; bits 2 and 3 give "C:\" and "D:\".
  for (int i = 0; i < 26; ++i) {
    if (!(letters & (1u << i))) continue;
    std::u16string root = u"A:\\";
    root[0] = static_cast<char16_t>(u'A' + i);
    const UINT type = ::GetDriveTypeW(W(root));
    // Network, optical and other drive types are left out.
    if (type == DRIVE_FIXED || type == DRIVE_REMOVABLE) roots.push_back(root);
  }
  return roots;
}

std::u16string VolumeOf(const std::u16string& path) {
  wchar_t root[MAX_PATH + 1] = {};
  // Gives the root of the mount point holding `path`, which may be a folder such as "C:\cards\a\"
  // rather than a letter.
  if (!::GetVolumePathNameW(W(path), root, MAX_PATH)) return {};
  return U(root);
}

std::optional<std::uint64_t> AllocatedSize(const std::u16string& path) {
  DWORD high = 0;
  const DWORD low = ::GetCompressedFileSizeW(W(path), &high);
  // A low word equal to INVALID_FILE_SIZE counts as a failure only when GetLastError reports an
  // error, since that value is also a valid low half of a large size.
  if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) return std::nullopt;
  // High 1 and low 0x200 give 4 GiB + 512 bytes.
  return (std::uint64_t{high} << 32) | low;
}

std::u16string FileSystemName(const std::u16string& root) {
  wchar_t name[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationW(W(root), nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH)) return {};
  return U(name);
}

std::u16string FullPath(const std::u16string& path) {
  // Asked with no buffer, GetFileFullPathNameW gives the size including the null. The second call
  // gives the length without it, so any answer that is not shorter than `needed` is treated as a
  // failure.
  const DWORD needed = ::GetFullPathNameW(W(path), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  const DWORD n = ::GetFullPathNameW(W(path), needed, full.data(), nullptr);
  if (n == 0 || n >= needed) return {};
  full.resize(n);
  return U(full.c_str());
}

bool IsDirectory(const std::u16string& path) {
  const DWORD attributes = ::GetFileAttributesW(W(path));
  // A missing path and a failed query both count as not a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SameFile(const std::u16string& a, const std::u16string& b) {
  auto identity = [](const std::u16string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 and full sharing open files that others hold. FILE_FLAG_BACKUP_SEMANTICS lets
    // directories open too, and without the reparse flag links lead to their targets.
    const HANDLE h = ::CreateFileW(W(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  // If either path cannot be opened, the answer is false rather than an error.
  return identity(a, first) && identity(b, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

std::u16string Environment(const std::u16string& name) {
  wchar_t value[32768] = {};
  // On success the length without the null comes back. A larger number means the value did not
  // fit. An unset variable and an empty value both give 0, so both come back as empty.
  const DWORD n = ::GetEnvironmentVariableW(W(name), value, 32767);
  return n == 0 || n > 32767 ? std::u16string() : U(value);
}

bool DiskFree(const std::u16string& folder, std::uint64_t& freeToCaller, std::uint64_t& total,
              std::uint64_t& totalFree, std::uint32_t& error) {
  ULARGE_INTEGER a{}, b{}, c{};
  if (!::GetDiskFreeSpaceExW(W(folder), &a, &b, &c)) {
    error = ::GetLastError();
    return false;
  }
  // freeToCaller can be below totalFree when disk quotas limit the calling user.
  freeToCaller = a.QuadPart;
  total = b.QuadPart;
  totalFree = c.QuadPart;
  return true;
}

Memory MemoryStatus() {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx needs dwLength set first; when the call fails, every field stays zero.
  status.dwLength = sizeof(status);
  Memory memory;
  if (::GlobalMemoryStatusEx(&status)) {
    memory.totalPhys = status.ullTotalPhys;
    memory.availPhys = status.ullAvailPhys;
    memory.load = status.dwMemoryLoad;
  }
  return memory;
}

std::u16string ErrorText(std::uint32_t code) {
  wchar_t* text = nullptr;
  // The system allocates the text, and it is released with LocalFree below. An unknown code gives
  // empty text.
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                   reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string result;
  if (n > 0 && text) result = U(text);
  if (text) ::LocalFree(text);
  // "Access is denied.\r\n" becomes "Access is denied."
  while (!result.empty() && (result.back() == u'\n' || result.back() == u'\r' || result.back() == u' '))
    result.pop_back();
  return result;
}

void* AllocatePages(std::size_t size, std::uint32_t& error) {
  // A request of 0 becomes 1, so the call still gets a page. A region from VirtualAlloc starts on
  // an allocation boundary, which meets kWriteAlignment.
  void* block = ::VirtualAlloc(nullptr, size == 0 ? 1 : size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!block) error = ::GetLastError();
  return block;
}

void FreePages(void* block) {
  // With MEM_RELEASE the size must be 0, and the whole region is released; null is ignored.
  if (block) ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace win
