// pread, mkdtemp, flock and statvfs over the Windows API, for the POSIX-minded parts of the Windows build.
#include <windows.h>
#include <io.h>
#include <sys/statvfs.h>

#include "posix_compat.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <random>
#include <string>

// Reads at `offset` through the OVERLAPPED fields. A request over 0x40000000 bytes is cut to that
// many, so it fits a DWORD and the caller sees a short read. ReadFile reporting ERROR_HANDLE_EOF
// becomes 0, POSIX's end of file.
extern "C" ssize_t pread(int fd, void* buffer, size_t count, int64_t offset) {
  const intptr_t os = _get_osfhandle(fd);
  if (os == -1) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  // Splits the 64-bit offset into two halves, e.g. 0x100000200 gives Offset 0x200 and OffsetHigh
  // 1.
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD got = 0;
  const DWORD want = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
  if (!::ReadFile(reinterpret_cast<HANDLE>(os), buffer, want, &got, &at)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
  }
  return static_cast<ssize_t>(got);
}

// Only the last six characters are replaced. The pattern is changed in place, even on failure.
extern "C" char* mkdtemp(char* pattern) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const size_t length = std::strlen(pattern);
  if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // sizeof minus one leaves out the terminating NUL, so each character is one of the 36 letters
    // and digits.
    for (size_t i = length - 6; i < length; ++i) pattern[i] = kLetters[random() % (sizeof(kLetters) - 1)];
    if (::CreateDirectoryA(pattern, nullptr)) return pattern;
    // Only a name that already exists earns another try, up to 100 in all. Any other error stops
    // at once, and both ways end in EEXIST.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  errno = EEXIST;
  return nullptr;
}

// The lock is on one byte far beyond any file's end: Windows' locks are mandatory, and one on the data
// would stop the other handles' reads, not only their locks.
extern "C" int flock(int fd, int operation) {
  const intptr_t os = _get_osfhandle(fd);
  if (os == -1) {
    errno = EBADF;
    return -1;
  }
  const HANDLE h = reinterpret_cast<HANDLE>(os);
  OVERLAPPED at{};
  // The locked byte sits at offset 0x7FFFFFFF00000000; lock and unlock must name this same
  // one-byte range.
  at.OffsetHigh = 0x7FFFFFFFu;
  // LOCK_UN is tested first, so it wins over any other bit. Every lock taken below is exclusive,
  // whatever else `operation` holds.
  if (operation & LOCK_UN) return ::UnlockFileEx(h, 0, 1, 0, &at) ? 0 : (errno = ENOLCK, -1);
  DWORD how = LOCKFILE_EXCLUSIVE_LOCK;
  // Without LOCK_NB, LockFileEx waits until the byte is free.
  if (operation & LOCK_NB) how |= LOCKFILE_FAIL_IMMEDIATELY;
  if (::LockFileEx(h, how, 0, 1, 0, &at)) return 0;
  errno = ::GetLastError() == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : ENOLCK;
  return -1;
}

extern "C" int statvfs(const char* path, struct statvfs* st) {
  ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
  // Any failure of the query is reported as ENOENT.
  if (!::GetDiskFreeSpaceExA(path, &freeToCaller, &total, &totalFree)) {
    errno = ENOENT;
    return -1;
  }
  *st = {};
  // With one-byte blocks, each count below is a number of bytes.
  st->f_bsize = st->f_frsize = 1;
  st->f_blocks = total.QuadPart;
  st->f_bfree = totalFree.QuadPart;
  st->f_bavail = freeToCaller.QuadPart;
  return 0;
}

namespace {

std::wstring Wide(const char* text) {
  // The first call counts the characters including the terminator, so the string keeps a trailing
  // NUL that the second call writes.
  std::wstring out(static_cast<size_t>(::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), static_cast<int>(out.size()));
  return out;
}

}  // namespace

extern "C" int link(const char* existing, const char* name) {
  // CreateHardLinkW takes the new name first, the reverse of link's order.
  if (::CreateHardLinkW(Wide(name).c_str(), Wide(existing).c_str(), nullptr)) return 0;
  const DWORD error = ::GetLastError();
  errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST
          : error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
                                                                          : EACCES;
  return -1;
}

// The directory descriptors are ignored; both paths are used as given.
extern "C" int renameat2(int, const char* from, int, const char* to, unsigned int flags) {
  const DWORD how = (flags & RENAME_NOREPLACE) ? 0 : MOVEFILE_REPLACE_EXISTING;
  if (::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), how)) return 0;
  const DWORD error = ::GetLastError();
  errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST
          : error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
                                                                          : EACCES;
  return -1;
}

// open() as POSIX has it: a file may be renamed or removed while it is open (FILE_SHARE_DELETE), which
// the C runtime's own open() does not allow. Binary mode always.
extern "C" int open(const char* path, int flags, ...) {
  // The mode is read from the arguments only with O_CREAT, as POSIX passes it only then.
  int mode = 0666;
  if (flags & O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, int);
    va_end(args);
  }
  const std::wstring wide = Wide(path);
  const int access = flags & (O_RDONLY | O_WRONLY | O_RDWR);
  const DWORD desired = access == O_WRONLY ? GENERIC_WRITE : access == O_RDWR ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  // O_EXCL wins over O_TRUNC: O_CREAT|O_EXCL|O_TRUNC creates a new file or fails EEXIST.
  if ((flags & O_CREAT) && (flags & O_EXCL)) disposition = CREATE_NEW;
  else if ((flags & O_CREAT) && (flags & O_TRUNC)) disposition = CREATE_ALWAYS;
  else if (flags & O_CREAT) disposition = OPEN_ALWAYS;
  else if (flags & O_TRUNC) disposition = TRUNCATE_EXISTING;
  HANDLE h = ::CreateFileW(wide.c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           disposition, (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
            : error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST
                                                                           : EACCES;
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (flags & O_APPEND) | O_BINARY | (access == O_RDONLY ? O_RDONLY : 0));
  // When no descriptor can be made, the Windows handle is closed here and the negative value is
  // returned.
  if (fd < 0) ::CloseHandle(h);
  return fd;
}
