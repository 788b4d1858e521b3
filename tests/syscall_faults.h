// Faults in the host's system calls: replaces the host's table of calls for the life of the object, fails
// or shortens the calls its rules name, and counts the descriptors the host opens and has not closed.
#pragma once

#include <sys/uio.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/host_syscalls.h"

// The host's calls a rule can name, one for each member of HostSyscalls that can fail.
enum class Syscall {
  Open, Close, Fstat, Stat, Fcntl, Ftruncate, Ioctl, Pread, Write, Pwritev2, SyncFileRange, Fsync,
  Fadvise, Statvfs, Realpath, Memalign, Madvise, Sysinfo, Lstat, Renameat2, Flock, Fchmod, Access,
  Pathconf, Lseek, Unlink
};

inline const char* SyscallName(Syscall call) {
  static const char* const names[] = {"open",  "close",  "fstat", "stat",     "fcntl",           "ftruncate",
                                      "ioctl", "pread",  "write", "pwritev2", "sync_file_range", "fsync",
                                      "posix_fadvise", "statvfs", "realpath", "posix_memalign", "madvise",
                                      "sysinfo", "lstat", "renameat2", "flock", "fchmod", "access",
                                      "pathconf", "lseek", "unlink"};
  return names[static_cast<int>(call)];
}

// What a rule does to the call it hits.
enum class SyscallAction {
  Fail,   // the call does nothing and fails with `error` (close still releases the descriptor, as Linux does)
  Short,  // a write writes half of what it was given (at least one byte) and returns that count
};

struct SyscallRule {
  std::uint64_t at = 1;         // the rule's Nth counted call, from 1
  bool persistent = false;      // and every later counted call
  SyscallAction action = SyscallAction::Fail;
  int error = EIO;
  std::vector<Syscall> only;    // the calls the rule counts; empty: every call
};

class SyscallFaults {
 public:
  explicit SyscallFaults(std::vector<SyscallRule> rules = {}) : m_rules(std::move(rules)) {
    m_counts.assign(m_rules.size(), 0);
    s_active = this;
    m_previous = ReplaceSyscalls(&kTable);
  }
  ~SyscallFaults() {
    ReplaceSyscalls(m_previous);
    s_active = nullptr;
  }
  SyscallFaults(const SyscallFaults&) = delete;
  SyscallFaults& operator=(const SyscallFaults&) = delete;

  // Calls each rule counted; faults injected, as "call: what" in order.
  std::uint64_t Counted(std::size_t rule = 0) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts.at(rule);
  }
  const std::vector<std::string>& Injected() const { return m_injected; }
  // Descriptors opened through the table and not yet closed.
  std::size_t OpenDescriptors() const { return m_fds.size(); }

 private:
  // The rule that hits this call, or nullptr; counts the call for every rule that names it.
  const SyscallRule* Hit(Syscall call) {
    std::lock_guard<std::mutex> lock(m_mutex);  // the host flushes long files from a thread of its own
    const SyscallRule* hit = nullptr;
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
      const SyscallRule& r = m_rules[i];
      bool named = r.only.empty();
      for (Syscall c : r.only) named = named || c == call;
      if (!named) continue;
      const std::uint64_t n = ++m_counts[i];
      if (!hit && (n == r.at || (r.persistent && n > r.at))) hit = &r;
    }
    if (hit) {
      m_injected.push_back(std::string(SyscallName(call)) + ": " +
                           (hit->action == SyscallAction::Short ? std::string("short") : std::strerror(hit->error)));
    }
    return hit;
  }
  // Fails the call when a rule says so: true with errno set.
  static bool Failed(Syscall call) {
    const SyscallRule* rule = s_active->Hit(call);
    if (!rule || rule->action != SyscallAction::Fail) return false;
    errno = rule->error;
    return true;
  }
  // The length a write may write: half, when a rule shortens it. -1 (errno set) when a rule fails it.
  static long long WriteLength(Syscall call, std::size_t length) {
    const SyscallRule* rule = s_active->Hit(call);
    if (!rule) return static_cast<long long>(length);
    if (rule->action == SyscallAction::Fail) {
      errno = rule->error;
      return -1;
    }
    return static_cast<long long>(length > 1 ? length / 2 : length);
  }
  static const HostSyscalls& Real() { return SystemCalls(); }

  std::vector<SyscallRule> m_rules;
  std::vector<std::uint64_t> m_counts;
  std::vector<std::string> m_injected;
  std::set<int> m_fds;
  mutable std::mutex m_mutex;
  const HostSyscalls* m_previous = nullptr;

  static inline SyscallFaults* s_active = nullptr;
  static inline const HostSyscalls kTable = {
      [](const char* path, int flags, mode_t mode) {
        if (Failed(Syscall::Open)) return -1;
        const int fd = Real().open(path, flags, mode);
        if (fd >= 0) s_active->m_fds.insert(fd);
        return fd;
      },
      [](int fd) {
        s_active->m_fds.erase(fd);
        if (Failed(Syscall::Close)) {
          const int error = errno;
          Real().close(fd);  // Linux releases the descriptor whatever close reports
          errno = error;
          return -1;
        }
        return Real().close(fd);
      },
      [](int fd, struct stat* st) { return Failed(Syscall::Fstat) ? -1 : Real().fstat(fd, st); },
      [](const char* path, struct stat* st) { return Failed(Syscall::Stat) ? -1 : Real().stat(path, st); },
      [](int fd, int command, int arg) { return Failed(Syscall::Fcntl) ? -1 : Real().fcntl(fd, command, arg); },
      [](int fd, off_t length) { return Failed(Syscall::Ftruncate) ? -1 : Real().ftruncate(fd, length); },
      [](int fd, unsigned long request, void* arg) {
        return Failed(Syscall::Ioctl) ? -1 : Real().ioctl(fd, request, arg);
      },
      [](int fd, void* buffer, size_t length, off_t offset) -> ssize_t {
        return Failed(Syscall::Pread) ? -1 : Real().pread(fd, buffer, length, offset);
      },
      [](int fd, const void* buffer, size_t length) -> ssize_t {
        const long long allowed = WriteLength(Syscall::Write, length);
        return allowed < 0 ? -1 : Real().write(fd, buffer, static_cast<size_t>(allowed));
      },
      [](int fd, const struct iovec* parts, int count, off_t offset, int flags) -> ssize_t {
        const long long allowed = WriteLength(Syscall::Pwritev2, count == 1 ? parts[0].iov_len : 0);
        if (allowed < 0) return -1;
        if (count != 1) return Real().pwritev2(fd, parts, count, offset, flags);
        const iovec part{parts[0].iov_base, static_cast<size_t>(allowed)};
        return Real().pwritev2(fd, &part, 1, offset, flags);
      },
      [](int fd, off_t offset, off_t length, unsigned int flags) {
        return Failed(Syscall::SyncFileRange) ? -1 : Real().sync_file_range(fd, offset, length, flags);
      },
      [](int fd) { return Failed(Syscall::Fsync) ? -1 : Real().fsync(fd); },
      // posix_fadvise and posix_memalign return the error instead of setting errno.
      [](int fd, off_t offset, off_t length, int advice) {
        return Failed(Syscall::Fadvise) ? errno : Real().posix_fadvise(fd, offset, length, advice);
      },
      [](const char* path, struct statvfs* st) { return Failed(Syscall::Statvfs) ? -1 : Real().statvfs(path, st); },
      [](const char* path, char* resolved) {
        return Failed(Syscall::Realpath) ? static_cast<char*>(nullptr) : Real().realpath(path, resolved);
      },
      [](void** block, size_t alignment, size_t size) {
        return Failed(Syscall::Memalign) ? errno : Real().posix_memalign(block, alignment, size);
      },
      [](void* address, size_t length, int advice) {
        return Failed(Syscall::Madvise) ? -1 : Real().madvise(address, length, advice);
      },
      [](struct sysinfo* info) { return Failed(Syscall::Sysinfo) ? -1 : Real().sysinfo(info); },
      [](const char* path, struct stat* st) { return Failed(Syscall::Lstat) ? -1 : Real().lstat(path, st); },
      [](int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
        return Failed(Syscall::Renameat2) ? -1 : Real().renameat2(fromDir, from, toDir, to, flags);
      },
      [](int fd, int operation) { return Failed(Syscall::Flock) ? -1 : Real().flock(fd, operation); },
      [](int fd, mode_t mode) { return Failed(Syscall::Fchmod) ? -1 : Real().fchmod(fd, mode); },
      [](const char* path, int mode) { return Failed(Syscall::Access) ? -1 : Real().access(path, mode); },
      [](const char* path, int name) { return Failed(Syscall::Pathconf) ? -1L : Real().pathconf(path, name); },
      [](int fd, off_t offset, int whence) {
        return Failed(Syscall::Lseek) ? static_cast<off_t>(-1) : Real().lseek(fd, offset, whence);
      },
      [](const char* path) { return Failed(Syscall::Unlink) ? -1 : Real().unlink(path); },
  };

};
