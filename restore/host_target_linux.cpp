// The host's block devices as restore targets: O_EXCL | O_DIRECT writes, BLKZEROOUT, fsync and BLKFLSBUF,
// and read-back past the cache.
#include "restore/host_target.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

namespace {

// Reads only the first line of `file`; a missing or unreadable file yields "", and trailing spaces
// are stripped, since sysfs attributes such as device/model can be padded with them.
std::string FirstLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
  return line;
}

// A udev property of the device MAJ:MIN (E:KEY=VALUE in its database), or "".
std::string UdevProperty(unsigned major, unsigned minor, const std::string& key) {
  // The udev database keeps one file per block device, named "b" plus MAJ:MIN, for example
  // /run/udev/data/b8:0 for major 8, minor 0; a missing file reads as no lines.
  std::ifstream in("/run/udev/data/b" + std::to_string(major) + ":" + std::to_string(minor));
  const std::string prefix = "E:" + key + "=";
  // rfind(prefix, 0) == 0 means the line starts with the prefix; the first matching line wins.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return "";
}

// These errors mean the device is gone rather than a request failing; FailureOf marks them as
// vanished.
bool Vanished(int error) { return error == ENODEV || error == ENXIO || error == ENOMEDIUM; }

RestoreTarget::Failure FailureOf(int error) { return {std::strerror(error), Vanished(error)}; }

// Each fallback runs only when the step before it gave "". The model comes from sysfs, then udev,
// then a loop device's backing file path; the serial comes from udev, then two sysfs places.
TargetIdentity IdentityOf(dev_t device, std::uint64_t size) {
  TargetIdentity id;
  const unsigned major = ::major(device), minor = ::minor(device);
  const std::string sys = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  id.model = FirstLine(sys + "/device/model");
  if (id.model.empty()) id.model = UdevProperty(major, minor, "ID_MODEL");
  if (id.model.empty()) id.model = FirstLine(sys + "/loop/backing_file");
  id.serial = UdevProperty(major, minor, "ID_SERIAL_SHORT");
  if (id.serial.empty()) id.serial = FirstLine(sys + "/device/serial");
  if (id.serial.empty()) id.serial = FirstLine(sys + "/serial");
  id.sizeBytes = size;
  id.deviceNumber = device;
  return id;
}

// Owns `m_fd` and closes it on destruction; every request goes straight to that descriptor at an
// absolute offset.
class HostTarget : public RestoreTarget {
 public:
  HostTarget(std::string name, int fd, TargetIdentity id, std::uint32_t sector)
      : m_name(std::move(name)), m_fd(fd), m_id(std::move(id)), m_sector(sector) {}
  ~HostTarget() override { ::close(m_fd); }

  const std::string& Name() const override { return m_name; }
  TargetIdentity Identity() const override { return m_id; }
  std::uint32_t SectorSize() const override { return m_sector; }

  bool WriteAt(std::uint64_t offset, const void* bytes, std::size_t length, Failure& error) override {
    const char* from = static_cast<const char*>(bytes);
    while (length > 0) {
      // pwrite may take less than asked, so the loop moves on by what it took. For example, 512
      // KiB taken of a 1 MiB request leaves the other 512 KiB for the next call at offset + 512
      // KiB. A return of 0 is reported as ENOSPC so the loop cannot spin.
      const ssize_t n = ::pwrite(m_fd, from, length, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = FailureOf(n < 0 ? errno : ENOSPC);
        return false;
      }
      from += n;
      offset += static_cast<std::uint64_t>(n);
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool ZeroRange(std::uint64_t offset, std::uint64_t length, Failure& error) override {
    std::uint64_t range[2] = {offset, length};
    // BLKZEROOUT takes the start and the length in bytes.
    if (::ioctl(m_fd, BLKZEROOUT, range) == 0) return true;
    // Only a vanished device ends here; any other refusal, such as an unsupported request, falls
    // through to writing zeros.
    if (Vanished(errno)) {
      error = FailureOf(errno);
      return false;
    }
    // The device has no zeroing of its own: write zeros.
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    // The descriptor is opened with O_DIRECT, which needs aligned buffers, so the zeros are
    // allocated 4096-aligned.
    void* zeros = ::operator new(kChunk, std::align_val_t{4096});
    std::memset(zeros, 0, kChunk);
    bool ok = true;
    while (ok && length > 0) {
      // Writes in chunks of at most 1 MiB, so 2.5 MiB becomes 1, 1 and 0.5 MiB; the first failed
      // write stops the loop.
      const std::size_t n = length < kChunk ? static_cast<std::size_t>(length) : kChunk;
      ok = WriteAt(offset, zeros, n, error);
      offset += n;
      length -= n;
    }
    ::operator delete(zeros, std::align_val_t{4096});
    return ok;
  }

  bool Flush(Failure& error) override {
    if (::fsync(m_fd) != 0) {
      error = FailureOf(errno);
      return false;
    }
    // Drops the buffers the kernel keeps for the device, so that no read is answered from them.
    ::ioctl(m_fd, BLKFLSBUF, 0);
    // Success rests on fsync alone: the BLKFLSBUF result is not checked.
    return true;
  }

  bool ReadBack(std::uint64_t offset, void* bytes, std::size_t length, Failure& error) override {
    char* to = static_cast<char*>(bytes);
    while (length > 0) {
      const ssize_t n = ::pread(m_fd, to, length, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 bytes, past the device's end, is reported as EIO.
      if (n <= 0) {
        error = FailureOf(n < 0 ? errno : EIO);
        return false;
      }
      to += n;
      offset += static_cast<std::uint64_t>(n);
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  std::string m_name;
  int m_fd;
  TargetIdentity m_id;
  std::uint32_t m_sector;
};

}  // namespace

// Describes a device without opening it. sysfs "size" counts 512-byte units whatever the sector
// size, so 62333952 gives 31914983424 bytes. An unreadable size parses as 0.
bool HostTargetIdentity(const std::string& path, TargetIdentity& identity, std::string& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (!S_ISBLK(st.st_mode)) {
    why = "is not a block device";
    return false;
  }
  const std::string sys = "/sys/dev/block/" + std::to_string(::major(st.st_rdev)) + ":" + std::to_string(::minor(st.st_rdev));
  const std::string sectors = FirstLine(sys + "/size");
  identity = IdentityOf(st.st_rdev, std::strtoull(sectors.c_str(), nullptr, 10) * 512);
  return true;
}

std::unique_ptr<RestoreTarget> OpenHostTarget(const std::string& path, std::string& why, int fd) {
  // A caller's descriptor (fd >= 0) is used as given and closed on the failures below. O_EXCL on a
  // block device fails with EBUSY while it is mounted or held exclusively.
  if (fd < 0) fd = ::open(path.c_str(), O_RDWR | O_EXCL | O_DIRECT | O_CLOEXEC);
  if (fd < 0) {
    why = errno == EBUSY ? "is in use (mounted, swap, or opened by another program)" : std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  std::uint64_t size = 0;
  int sector = 0;
  if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) {
    why = "is not a block device";
    ::close(fd);
    return nullptr;
  }
  // BLKGETSIZE64 gives the size in bytes and BLKSSZGET the logical sector size; a sector size of 0
  // or less is refused.
  if (::ioctl(fd, BLKGETSIZE64, &size) != 0 || ::ioctl(fd, BLKSSZGET, &sector) != 0 || sector <= 0) {
    why = std::string("cannot read its size: ") + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  // A descriptor from elsewhere may lack O_DIRECT.
  const int flags = ::fcntl(fd, F_GETFL);
  // A failure of F_GETFL or F_SETFL is not checked, and the target is still made.
  if (flags >= 0 && !(flags & O_DIRECT)) ::fcntl(fd, F_SETFL, flags | O_DIRECT);
  return std::make_unique<HostTarget>(path, fd, IdentityOf(st.st_rdev, size), static_cast<std::uint32_t>(sector));
}
