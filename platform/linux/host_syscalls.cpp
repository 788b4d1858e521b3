// The table of the host's system calls: the system's own functions, and the pointer to the table in use.
#include "platform/linux/host_syscalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>
#include <cstdlib>

namespace {

// The lambdas fill HostSyscalls by position, so each must sit in the same place as its member.
// None of them captures anything, so each converts to a plain function pointer. They also give the
// variadic open, fcntl and ioctl the one fixed signature the table declares.
const HostSyscalls kSystemCalls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int fd) { return ::close(fd); },
    [](int fd, struct stat* st) { return ::fstat(fd, st); },
    [](const char* path, struct stat* st) { return ::stat(path, st); },
    [](int fd, int command, int arg) { return ::fcntl(fd, command, arg); },
    [](int fd, off_t length) { return ::ftruncate(fd, length); },
    [](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); },
    [](int fd, void* buffer, size_t length, off_t offset) { return ::pread(fd, buffer, length, offset); },
    [](int fd, const void* buffer, size_t length) { return ::write(fd, buffer, length); },
    [](int fd, const struct iovec* parts, int count, off_t offset, int flags) {
      // The flags reach the kernel unchanged, and the result and errno come back unchanged, so a
      // caller sees a refused flag as the call's own failure.
      return ::pwritev2(fd, parts, count, offset, flags);
    },
    [](int fd, off_t offset, off_t length, unsigned int flags) { return ::sync_file_range(fd, offset, length, flags); },
    [](int fd) { return ::fsync(fd); },
    [](int fd, off_t offset, off_t length, int advice) { return ::posix_fadvise(fd, offset, length, advice); },
    [](const char* path, struct statvfs* st) { return ::statvfs(path, st); },
    [](const char* path, char* resolved) { return ::realpath(path, resolved); },
    [](void** block, size_t alignment, size_t size) { return ::posix_memalign(block, alignment, size); },
    [](void* address, size_t length, int advice) { return ::madvise(address, length, advice); },
    [](struct sysinfo* info) { return ::sysinfo(info); },
    [](const char* path, struct stat* st) { return ::lstat(path, st); },
    [](int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
      return ::renameat2(fromDir, from, toDir, to, flags);
    },
    [](int fd, int operation) { return ::flock(fd, operation); },
    [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
    [](const char* path, int mode) { return ::access(path, mode); },
    [](const char* path, int name) { return ::pathconf(path, name); },
    [](int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); },
    [](const char* path) { return ::unlink(path); },
};

// The table starts as the system's own, so Sys() works before any call to ReplaceSyscalls. Being
// atomic, a load never sees a half-written pointer.
std::atomic<const HostSyscalls*> g_table{&kSystemCalls};

}  // namespace

// This returns kSystemCalls itself, not the table in use. A test's replacement can therefore copy
// it and forward every call it does not fail, even while the replacement is installed.
const HostSyscalls& SystemCalls() { return kSystemCalls; }

// The acquire load pairs with the exchange in ReplaceSyscalls, so a thread that sees a new table
// also sees the contents written into it before it was installed.
const HostSyscalls& Sys() { return *g_table.load(std::memory_order_acquire); }

// Passing nullptr puts kSystemCalls back, so g_table never holds null and Sys() never dereferences
// it. The previous table is returned so a test can restore it when it is done.
const HostSyscalls* ReplaceSyscalls(const HostSyscalls* table) {
  return g_table.exchange(table ? table : &kSystemCalls, std::memory_order_acq_rel);
}
