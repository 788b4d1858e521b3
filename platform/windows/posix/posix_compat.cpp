// pread, mkdtemp and statvfs over the Windows API, for the POSIX-minded parts of the Windows build.
#include <windows.h>
#include <io.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <random>

extern "C" ssize_t pread(int fd, void* buffer, size_t count, int64_t offset) {
  const intptr_t os = _get_osfhandle(fd);
  if (os == -1) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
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
    for (size_t i = length - 6; i < length; ++i) pattern[i] = kLetters[random() % (sizeof(kLetters) - 1)];
    if (::CreateDirectoryA(pattern, nullptr)) return pattern;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  errno = EEXIST;
  return nullptr;
}

extern "C" int statvfs(const char* path, struct statvfs* st) {
  ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
  if (!::GetDiskFreeSpaceExA(path, &freeToCaller, &total, &totalFree)) {
    errno = ENOENT;
    return -1;
  }
  *st = {};
  st->f_bsize = st->f_frsize = 1;
  st->f_blocks = total.QuadPart;
  st->f_bfree = totalFree.QuadPart;
  st->f_bavail = freeToCaller.QuadPart;
  return 0;
}
