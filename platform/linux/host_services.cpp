// The host's services: handles over file descriptors, sector reads with pread, files created inside the
// registry's folders only, errno mapped to the seam's error codes with strerror's text.
#include "platform/linux/host_services.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/host_records.h"
#include "platform/linux/host_discovery.h"
#include "platform/linux/host_errors.h"
#include "platform/linux/host_folders.h"
#include "platform/linux/host_syscalls.h"
#include "platform/linux/mem_info.h"

namespace {

constexpr std::size_t kPageAlignment = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::string ErrorText(int error) {
  char buffer[256] = {};
  // GNU strerror_r: the text may be a static string rather than the buffer.
  const char* text = ::strerror_r(error, buffer, sizeof(buffer));
  return text ? text : "";
}

}  // namespace

std::unique_ptr<HostServices> HostServices::Create(const HostOptions& options, std::string& error) {
  std::unique_ptr<HostServices> host(new HostServices(options));
  auto stores = DiscoverStores(options, error);
  if (!stores) return nullptr;
  host->m_stores = std::move(*stores);
  return host;
}

HostServices::~HostServices() {
  for (auto& [h, handle] : m_handles) {
    if (handle.flushBehind) handle.flushBehind->Stop();
    if (handle.fd >= 0) Sys().close(handle.fd);
  }
}

HANDLE HostServices::Fail(int error, std::string text) {
  m_lastErrno = error;
  m_lastError = ErrorCodeFromErrno(error);
  m_lastText = std::move(text);
  return 0;
}

HANDLE HostServices::FailWithCode(DWORD code) {
  m_lastErrno = 0;
  m_lastError = code;
  m_lastText.clear();
  return 0;
}

// A transfer interrupted by a signal is tried again, but not forever: a call that is interrupted every
// time fails (EINTR) rather than keeping the copy in a loop.
bool HostServices::Retry(ssize_t result, int& interrupted) {
  constexpr int kMaxInterrupts = 64;
  if (result >= 0 || errno != EINTR) {
    interrupted = 0;
    return false;
  }
  return ++interrupted < kMaxInterrupts;
}

HANDLE HostServices::NewHandle(const Handle& handle) {
  const HANDLE h = m_nextHandle++;
  m_handles.emplace(h, handle);
  return h;
}

HostServices::Handle* HostServices::Find(HANDLE h, Kind kind) {
  auto it = m_handles.find(h);
  return it == m_handles.end() || it->second.kind != kind ? nullptr : &it->second;
}

HANDLE HostServices::FindFirstStore(STOREINFO* info) {
  if (!info || info->cbSize != sizeof(STOREINFO)) return Fail(EINVAL), INVALID_HANDLE_VALUE;
  if (m_stores.empty()) return Fail(ENODEV), INVALID_HANDLE_VALUE;
  FillStoreInfo(m_stores[0], info);
  return NewHandle({Kind::StoreSearch, -1, 1});
}

BOOL HostServices::FindNextStore(HANDLE search, STOREINFO* info) {
  Handle* h = Find(search, Kind::StoreSearch);
  if (!h || !info || info->cbSize != sizeof(STOREINFO)) return static_cast<BOOL>(Fail(EINVAL));
  // The end of a search is no error: it leaves the code the dialog knows as "no more items".
  if (h->next >= m_stores.size()) return static_cast<BOOL>(FailWithCode(ERROR_NO_MORE_ITEMS));
  FillStoreInfo(m_stores[h->next++], info);
  return 1;
}

BOOL HostServices::FindCloseStore(HANDLE search) {
  if (!Find(search, Kind::StoreSearch)) return static_cast<BOOL>(Fail(EBADF));
  m_handles.erase(search);
  return 1;
}

// Opens a store for reading, and only for reading; `uncached`: past the page cache (O_DIRECT) where
// the file system takes it (tmpfs and some others refuse it: then through the cache).
HANDLE HostServices::OpenSource(int store, bool uncached) {
  const HostStore& s = m_stores[static_cast<size_t>(store)];
  int fd = uncached ? Sys().open(s.path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT, 0) : -1;
  const bool direct = fd >= 0;
  if (!direct) fd = Sys().open(s.path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    const int error = errno;
    struct stat node {};
    // A device node the user may not read: someone entitled to open it may hand over a descriptor.
    const bool denied = (error == EACCES || error == EPERM) && m_options.openDenied &&
                        Sys().stat(s.path.c_str(), &node) == 0 && S_ISBLK(node.st_mode);
    if (!denied) return Fail(error), INVALID_HANDLE_VALUE;
    FallbackOpen fallback = m_options.openDenied(s.path);
    if (fallback.fd < 0) return Fail(error, ErrorText(error) + "; " + fallback.reason), INVALID_HANDLE_VALUE;
    fd = fallback.fd;
  }
  struct stat st {};
  // The node must still be the device that was listed (or, for an image, a file or device).
  const bool same = Sys().fstat(fd, &st) == 0 &&
                    (s.isImage ? S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) : S_ISBLK(st.st_mode) && st.st_rdev == s.devno);
  if (!same) {
    Sys().close(fd);
    return Fail(ENODEV), INVALID_HANDLE_VALUE;
  }
  // One sequential pass: read ahead far, and leave the pages read where they were in the cache's order,
  // so that the copy does not push the rest of the system's pages out.
  if (!uncached) {
    Sys().posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Sys().posix_fadvise(fd, 0, 0, POSIX_FADV_NOREUSE);
  }
  Handle h{Kind::Store, store};
  h.fd = fd;
  h.direct = direct;
  return NewHandle(h);
}

HANDLE HostServices::OpenStore(const CString& deviceName) {
  const int store = FindStoreByDevice(m_stores, deviceName);
  if (store < 0) return Fail(ENOENT), INVALID_HANDLE_VALUE;
  return OpenSource(store);
}

bool HostServices::FillPartition(Handle& search, PARTINFO* info) const {
  if (!FillPartitionInfo(m_stores[static_cast<size_t>(search.store)], search.next, info)) return false;
  ++search.next;
  return true;
}

HANDLE HostServices::FindFirstPartition(HANDLE store, PARTINFO* info) {
  Handle* h = Find(store, Kind::Store);
  if (!h || !info || info->cbSize != sizeof(PARTINFO)) return Fail(EINVAL), INVALID_HANDLE_VALUE;
  Handle search{Kind::PartitionSearch, h->store};
  if (!FillPartition(search, info)) return Fail(ENOENT), INVALID_HANDLE_VALUE;
  return NewHandle(search);
}

BOOL HostServices::FindNextPartition(HANDLE search, PARTINFO* info) {
  Handle* h = Find(search, Kind::PartitionSearch);
  if (!h || !info || info->cbSize != sizeof(PARTINFO)) return static_cast<BOOL>(Fail(EINVAL));
  if (!FillPartition(*h, info)) return static_cast<BOOL>(FailWithCode(ERROR_NO_MORE_ITEMS));
  return 1;
}

BOOL HostServices::FindClosePartition(HANDLE search) {
  if (!Find(search, Kind::PartitionSearch)) return static_cast<BOOL>(Fail(EBADF));
  m_handles.erase(search);
  return 1;
}

BOOL HostServices::Read(Handle& store, const SG_REQ* request, DWORD inSize, DWORD* bytesReturned) {
  const CheckedRead checked = CheckReadRequest(m_stores[static_cast<size_t>(store.store)], request, inSize);
  if (checked.check == ReadCheck::BadRequest) return static_cast<BOOL>(Fail(EINVAL));
  if (checked.check == ReadCheck::OutOfRange) return static_cast<BOOL>(Fail(ENXIO));
  const std::uint64_t offset = checked.offset;
  const std::uint64_t length = checked.length;
  BYTE* out = request->sr_sglist[0].sb_buf;
  std::uint64_t done = 0;
  int interrupted = 0;
  while (done < length) {
    const ssize_t n = Sys().pread(store.fd, out + done, static_cast<size_t>(length - done), static_cast<off_t>(offset + done));
    if (Retry(n, interrupted)) continue;
    // A buffer or sector the device cannot transfer directly: read this handle through the cache.
    if (n < 0 && errno == EINVAL && store.direct) {
      const int flags = Sys().fcntl(store.fd, F_GETFL, 0);
      if (flags >= 0 && Sys().fcntl(store.fd, F_SETFL, flags & ~O_DIRECT) == 0) {
        store.direct = false;
        continue;
      }
    }
    if (n < 0) return static_cast<BOOL>(Fail(errno));
    if (n == 0) return static_cast<BOOL>(Fail(ENXIO));  // the store ended early: it shrank or went away
    done += static_cast<std::uint64_t>(n);
  }
  if (bytesReturned) *bytesReturned = static_cast<DWORD>(length);
  return 1;
}

BOOL HostServices::DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                   DWORD* bytesReturned) {
  Handle* h = Find(device, Kind::Store);
  if (!h) return static_cast<BOOL>(Fail(EBADF));
  if (code == IOCTL_DISK_GETINFO) {
    if (!out || outSize != sizeof(DISK_INFO)) return static_cast<BOOL>(Fail(EINVAL));
    const HostStore& s = m_stores[static_cast<size_t>(h->store)];
    auto* info = static_cast<DISK_INFO*>(out);
    *info = DISK_INFO{};
    info->di_total_sectors = static_cast<DWORD>(s.sectors);
    info->di_bytes_per_sect = s.bytesPerSector;
    if (bytesReturned) *bytesReturned = sizeof(DISK_INFO);
    return 1;
  }
  if (code == IOCTL_DISK_READ) return Read(*h, static_cast<const SG_REQ*>(in), inSize, bytesReturned);
  return static_cast<BOOL>(Fail(ENOTTY));
}

HANDLE HostServices::CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                                DWORD attributes) {
  (void)attributes;
  if (access == GENERIC_READ && disposition == OPEN_EXISTING) {
    // A source opened by name: the store's device name, with or without the colon of "DSK1:".
    const int store = FindStoreByOpenName(m_stores, name);
    if (store < 0) return Fail(ENOENT), INVALID_HANDLE_VALUE;
    return OpenSource(store, (attributes & FILE_FLAG_NO_BUFFERING) != 0);
  }
  if (access != GENERIC_WRITE || (disposition != CREATE_ALWAYS && disposition != OPEN_ALWAYS))
    return Fail(EACCES), INVALID_HANDLE_VALUE;

  std::string real;
  if (const int error = ResolveFile(name, real)) return Fail(error), INVALID_HANDLE_VALUE;

  // Never through a link, never into a device or pipe that happens to carry the name.
  // An image holds a device's raw contents: readable by its owner only.
  const int fd = Sys().open(real.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(errno), INVALID_HANDLE_VALUE;
  struct stat st {};
  if (Sys().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Sys().close(fd);
    return Fail(EEXIST), INVALID_HANDLE_VALUE;
  }
  // Without FILE_SHARE_WRITE no one else may write the file while it is open: a lock taken before the file
  // is emptied, so that a second writer is refused without harming the first one's data.
  if (!(shareMode & FILE_SHARE_WRITE) && Sys().flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    Sys().close(fd);
    // The lock is held by another writer: the seam's sharing violation (never errno 32, which is EPIPE).
    if (error == EWOULDBLOCK) return FailWithCode(ERROR_SHARING_VIOLATION), INVALID_HANDLE_VALUE;
    return Fail(error), INVALID_HANDLE_VALUE;
  }
  // A file system without Unix modes (FAT: ENOSYS through fusefat, EPERM from the kernel's driver) keeps
  // the file as its mount says; the image is written all the same.
  const auto modeKept = [fd] {
    if (Sys().fchmod(fd, 0600) == 0) return true;
    return errno == ENOSYS || errno == EPERM || errno == EOPNOTSUPP;
  };
  if (Sys().fcntl(fd, F_SETFL, 0) != 0 || !modeKept() ||
      (disposition == CREATE_ALWAYS && Sys().ftruncate(fd, 0) != 0)) {
    const int error = errno;
    Sys().close(fd);
    return Fail(error), INVALID_HANDLE_VALUE;
  }
  Handle h{Kind::File};
  h.fd = fd;
  return NewHandle(h);
}

BOOL HostServices::WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written) {
  if (written) *written = 0;
  Handle* h = Find(file, Kind::File);
  if (!h || (!buffer && length)) return static_cast<BOOL>(Fail(EBADF));
  // A flush behind the writes failed: the file has lost data, and this write would be lost with it.
  if (h->flushBehind && h->flushBehind->Error() != 0) return static_cast<BOOL>(Fail(h->flushBehind->Error()));
  const auto* bytes = static_cast<const BYTE*>(buffer);
  DWORD done = 0;
  int interrupted = 0;
  while (done < length) {
    const ssize_t n = WriteAtEnd(*h, bytes + done, length - done);
    if (Retry(n, interrupted)) continue;
    if (n <= 0) {
      if (written) *written = done;
      return static_cast<BOOL>(Fail(n < 0 ? errno : ENOSPC));
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  return WriteBehind(*h, done) ? 1 : static_cast<BOOL>(Fail(errno));
}

// Writes at the file's position. Where the file system can, the pages are written uncached: the kernel
// starts their writeback at once and drops them itself when it completes, so the copy neither fills the
// page cache nor pays for emptying it. Where it cannot (older kernels, tmpfs, some removable-media file
// systems), a plain write, and WriteBehind drops the pages instead.
ssize_t HostServices::WriteAtEnd(Handle& file, const BYTE* bytes, std::size_t length) {
  if (file.uncached) {
    const iovec part{const_cast<BYTE*>(bytes), length};  // pwritev2 only reads it
    const ssize_t n = Sys().pwritev2(file.fd, &part, 1, -1, kWriteUncached);  // -1: at the position, moving it
    if (n >= 0 || (errno != EOPNOTSUPP && errno != EINVAL && errno != ENOSYS)) return n;
    file.uncached = false;
  }
  return Sys().write(file.fd, bytes, length);
}

// Write-behind: the device starts on each block as soon as it is written; the block before it is waited
// for (and, unless the kernel drops it itself, dropped from the cache). So writeback runs alongside the
// copy, the file never holds more than two blocks of dirty pages, and an image leaves the rest of the
// system's page cache alone. Waiting consumes a writeback error that fsync would otherwise report: it is
// reported here instead. A disk with a write cache of its own still holds all of it until it is flushed:
// once the file is long, a thread flushes behind the writes (FlushBehind), so that the last flush is short.
bool HostServices::WriteBehind(Handle& file, std::uint64_t length) {
  const auto start = static_cast<off_t>(file.offset);
  if (Sys().sync_file_range(file.fd, start, static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE) != 0) return false;
  if (file.lastLength > 0) {
    const auto last = static_cast<off_t>(file.lastStart);
    const auto lastLength = static_cast<off_t>(file.lastLength);
    if (Sys().sync_file_range(file.fd, last, lastLength,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
      return false;
    if (!file.uncached) Sys().posix_fadvise(file.fd, last, lastLength, POSIX_FADV_DONTNEED);
  }
  file.lastStart = file.offset;
  file.offset += length;
  file.lastLength = length;
  if (!file.flushBehind && file.offset >= kFlushBehindFrom) {
    try {
      file.flushBehind = std::make_shared<FlushBehind>(file.fd);
    } catch (const std::system_error&) {
      // No thread to be had: the file is flushed at the end, as a whole.
    }
  }
  if (file.flushBehind) file.flushBehind->Written(length);
  return true;
}

BOOL HostServices::FlushFileBuffers(HANDLE file) {
  Handle* h = Find(file, Kind::File);
  if (!h) return static_cast<BOOL>(Fail(EBADF));
  // What a flush behind the writes found is this flush's to report: the file's error is consumed.
  if (h->flushBehind) {
    const int error = h->flushBehind->Stop();
    h->flushBehind.reset();
    if (error != 0) return static_cast<BOOL>(Fail(error));
  }
  if (Sys().fsync(h->fd) != 0) return static_cast<BOOL>(Fail(errno));
  Sys().posix_fadvise(h->fd, 0, 0, POSIX_FADV_DONTNEED);  // the last block too: all of it is on the medium now
  return 1;
}

BOOL HostServices::SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* newPosition,
                                    DWORD moveMethod) {
  Handle* h = Find(file, Kind::File);
  if (!h) return static_cast<BOOL>(Fail(EBADF));
  const int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR
                     : moveMethod == FILE_END ? SEEK_END : -1;
  if (whence < 0) return static_cast<BOOL>(Fail(EINVAL));
  const off_t at = Sys().lseek(h->fd, static_cast<off_t>(distance), whence);
  if (at < 0) return static_cast<BOOL>(Fail(errno));
  h->offset = static_cast<std::uint64_t>(at);
  if (newPosition) *newPosition = at;
  return 1;
}

BOOL HostServices::SetEndOfFile(HANDLE file) {
  Handle* h = Find(file, Kind::File);
  if (!h) return static_cast<BOOL>(Fail(EBADF));
  if (Sys().ftruncate(h->fd, static_cast<off_t>(h->offset)) != 0) return static_cast<BOOL>(Fail(errno));
  return 1;
}

BOOL HostServices::CloseHandle(HANDLE handle) {
  auto it = m_handles.find(handle);
  if (it == m_handles.end() || (it->second.kind != Kind::Store && it->second.kind != Kind::File))
    return static_cast<BOOL>(Fail(EBADF));
  // A close that fails loses written data: report it (a file's data is fsync'ed before success anyway).
  if (it->second.flushBehind) it->second.flushBehind->Stop();
  const int result = Sys().close(it->second.fd);
  const int error = errno;
  m_handles.erase(it);
  if (result != 0 && error != EINTR) return static_cast<BOOL>(Fail(error));
  return 1;
}

// "\Folder\name": the folder must be one the registry gives, the name a plain file name in it.
int HostServices::ResolveFile(const CString& name, std::string& real) const {
  const std::string path = name.ToUtf8();
  const size_t cut = path.find_last_of('\\');
  if (path.empty() || path[0] != '\\' || cut == 0 || cut == std::string::npos) return ENOENT;
  const std::string folder = path.substr(1, cut - 1);
  const std::string file = path.substr(cut + 1);
  bool known = false;
  for (const HostStore& s : m_stores) known = known || (!s.folder.empty() && s.folder == folder);
  if (!known) return ENOENT;
  if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos ||
      file.find('\0') != std::string::npos)
    return EINVAL;
  real = PathFromFolder(folder) + "/" + file;
  return 0;
}

const HostStore* HostServices::StoreOf(const CString& deviceName) const {
  const int store = FindStoreByOpenName(m_stores, deviceName);
  return store < 0 ? nullptr : &m_stores[static_cast<std::size_t>(store)];
}

std::string HostServices::RealPath(const CString& name) const {
  std::string real;
  return ResolveFile(name, real) == 0 ? real : std::string();
}

bool HostServices::IsSource(const CString& deviceName, const CString& name) const {
  const HostStore* store = StoreOf(deviceName);
  const std::string real = RealPath(name);
  if (!store || real.empty()) return false;
  struct stat source {}, image {};
  return Sys().stat(store->path.c_str(), &source) == 0 && Sys().stat(real.c_str(), &image) == 0 &&
         source.st_dev == image.st_dev && source.st_ino == image.st_ino;
}

std::optional<StoreSectors> HostServices::FolderSectors(const CString& deviceName, const CString& name) const {
  const HostStore* store = StoreOf(deviceName);
  const std::string real = RealPath(name);
  if (!store || real.empty()) return std::nullopt;
  const std::size_t cut = real.find_last_of('/');
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : real.substr(0, cut);
  struct stat st {};
  if (Sys().stat(folder.c_str(), &st) != 0) return std::nullopt;
  return StoreSectorsUnder(st.st_dev, *store, m_options.sysfsRoot);
}

std::string HostServices::Serial(const HostStore& store) const {
  if (store.kernelName.empty()) return {};
  for (const char* file : {"/device/serial", "/device/vpd_pg80", "/serial"}) {
    std::ifstream in(m_options.sysfsRoot + "/block/" + store.kernelName + file);
    std::string serial;
    if (in && std::getline(in, serial)) {
      while (!serial.empty() && (serial.back() == ' ' || serial.back() == '\r')) serial.pop_back();
      std::string printable;
      for (char c : serial) if (c >= 0x20 && c < 0x7F) printable += c;
      const size_t first = printable.find_first_not_of(' ');
      if (first != std::string::npos) return printable.substr(first);
    }
  }
  return {};
}

// rename(2) within one folder; only a regular file is moved, and never onto anything but a regular file.
// Write-through flushes the folder, which is what makes a rename durable.
BOOL HostServices::MoveFileEx(const CString& existing, const CString& newName, DWORD flags) {
  std::string from, to;
  if (const int error = ResolveFile(existing, from)) return static_cast<BOOL>(Fail(error));
  if (const int error = ResolveFile(newName, to)) return static_cast<BOOL>(Fail(error));
  const std::string folder = from.substr(0, from.find_last_of('/'));
  if (folder != to.substr(0, to.find_last_of('/'))) return static_cast<BOOL>(Fail(EXDEV));
  struct stat st {};
  if (Sys().lstat(from.c_str(), &st) != 0) return static_cast<BOOL>(Fail(errno));
  if (!S_ISREG(st.st_mode)) return static_cast<BOOL>(Fail(EINVAL));
  if (Sys().lstat(to.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return static_cast<BOOL>(Fail(EEXIST));
  const unsigned int how = (flags & MOVEFILE_REPLACE_EXISTING) ? 0 : RENAME_NOREPLACE;
  if (Sys().renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), how) != 0) return static_cast<BOOL>(Fail(errno));
  if (flags & MOVEFILE_WRITE_THROUGH) {
    const int dir = Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir < 0) return static_cast<BOOL>(Fail(errno));
    const int result = Sys().fsync(dir);
    const int error = errno;
    Sys().close(dir);
    if (result != 0) return static_cast<BOOL>(Fail(error));
  }
  return 1;
}

// unlink(2) of a regular file in one of the folders.
BOOL HostServices::DeleteFile(const CString& name) {
  std::string path;
  if (const int error = ResolveFile(name, path)) return static_cast<BOOL>(Fail(error));
  struct stat st {};
  if (Sys().lstat(path.c_str(), &st) != 0) return static_cast<BOOL>(Fail(errno));
  if (!S_ISREG(st.st_mode)) return static_cast<BOOL>(Fail(EINVAL));
  if (Sys().unlink(path.c_str()) != 0) return static_cast<BOOL>(Fail(errno));
  return 1;
}

BOOL HostServices::GetDiskFreeSpaceEx(const CString& folder, std::uint64_t* freeToCaller, std::uint64_t* total,
                                      std::uint64_t* totalFree) {
  const std::string text = folder.ToUtf8();
  if (text.empty()) return static_cast<BOOL>(Fail(ENOENT));
  struct statvfs st {};
  if (Sys().statvfs(PathFromFolder(text).c_str(), &st) != 0) return static_cast<BOOL>(Fail(errno));
  if (freeToCaller) *freeToCaller = FreeBytesToCaller(st);
  if (total) *total = std::uint64_t{st.f_blocks} * st.f_frsize;
  if (totalFree) *totalFree = std::uint64_t{st.f_bfree} * st.f_frsize;
  return 1;
}

// The registry is a read-only view: one key per store with a folder, named after its device name.
LONG HostServices::RegOpenKeyEx(HKEY root, const CString& subKey, DWORD options, DWORD access, HKEY* key) {
  (void)options, (void)access;
  const int store = FindStoreOfKey(m_stores, root, subKey);
  if (!key || store < 0) return ERROR_FILE_NOT_FOUND;
  *key = NewHandle({Kind::Key, store});
  return ERROR_SUCCESS;
}

LONG HostServices::RegQueryValueEx(HKEY key, const CString& valueName, DWORD* type, BYTE* data, DWORD* size) {
  Handle* h = Find(key, Kind::Key);
  if (!h) return ERROR_INVALID_PARAMETER;
  return QueryFolderValue(m_stores[static_cast<size_t>(h->store)], valueName, type, data, size);
}

LONG HostServices::RegCloseKey(HKEY key) {
  if (!Find(key, Kind::Key)) return ERROR_INVALID_HANDLE;
  m_handles.erase(key);
  return ERROR_SUCCESS;
}

void HostServices::GlobalMemoryStatus(MEMORYSTATUS* status) {
  const DWORD length = status->dwLength;
  *status = MEMORYSTATUS{};
  status->dwLength = length;
  std::ifstream in(m_options.memInfo);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::optional<std::uint64_t> available = AvailableMemory(text);
  std::optional<std::uint64_t> total = TotalMemory(text);
  struct sysinfo si {};
  if ((!available || !total) && Sys().sysinfo(&si) == 0) {  // without /proc: the kernel's own figures
    if (!available) available = std::uint64_t{si.freeram} * si.mem_unit;
    if (!total) total = std::uint64_t{si.totalram} * si.mem_unit;
  }
  status->dwTotalPhys = status->dwTotalVirtual = Cap32(total.value_or(0));
  status->dwAvailPhys = status->dwAvailVirtual = Cap32(available.value_or(0));
  if (total && available && *total > 0 && *available <= *total)
    status->dwMemoryLoad = static_cast<DWORD>(100 - *available * 100 / *total);
}

// Page-aligned, so the transfer buffer meets the page cache page by page; blocks of 2 MiB and more are
// aligned to huge pages.
void* HostServices::Allocate(std::size_t size) {
  void* block = nullptr;
  const bool large = size >= kHugePage;
  const int error = Sys().posix_memalign(&block, large ? kHugePage : kPageAlignment, size == 0 ? 1 : size);
  if (error != 0) return Fail(error), nullptr;
  // A transfer block then fills in a few huge faults instead of thousands of small ones.
  if (large) Sys().madvise(block, size / kHugePage * kHugePage, MADV_HUGEPAGE);
  return block;
}

void HostServices::Release(void* block) { std::free(block); }

// The text of the errno behind the last failure when `code` is its code, else of the errno that stands for
// the code; the few codes no errno stands for have texts of their own.
CString HostServices::FormatMessage(DWORD flags, DWORD code, DWORD languageId) {
  (void)flags, (void)languageId;
  if (code == m_lastError && !m_lastText.empty()) return CString::FromUtf8(m_lastText);
  const int error = code == m_lastError && m_lastErrno != 0 ? m_lastErrno : ErrnoForErrorCode(code);
  if (error == 0) {
    switch (code) {
      case ERROR_SUCCESS: return CString(u"Success");
      case ERROR_NO_MORE_ITEMS: return CString(u"No more data is available.");
      case ERROR_MORE_DATA: return CString(u"More data is available");
      case ERROR_NO_MORE_FILES: return CString(u"No more files");
      case ERROR_HANDLE_EOF: return CString(u"End of file");
      case ERROR_CRC: return CString(u"Data error (checksum mismatch)");
      case ERROR_READ_FAULT: return CString(u"Read fault");
      case ERROR_WRITE_FAULT: return CString(u"Write fault");
      case ERROR_GEN_FAILURE: return CString(u"General failure");
      default: return CString();
    }
  }
  return CString::FromUtf8(ErrorText(error));
}
