// The image as it is on the medium: O_DIRECT where the file system takes it, otherwise its cached pages
// written back and dropped before it is read.
#include "front/image_reader.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
constexpr std::size_t kAlignment = 4096;
}

ImageReader::~ImageReader() {
  if (m_fd >= 0) ::close(m_fd);
  std::free(m_aligned);
}

bool ImageReader::Open(const std::string& path, std::string& why) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused right after.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))) {
    ::close(fd);
    why = S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file or a block device";
    return false;
  }
  m_size = static_cast<std::uint64_t>(st.st_size);
  if (S_ISBLK(st.st_mode) && ::ioctl(fd, BLKGETSIZE64, &m_size) != 0) m_size = 0;
  const int direct = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
  if (direct >= 0) {
    ::close(fd);
    fd = direct;
    m_direct = true;
  } else {
    // No O_DIRECT here (tmpfs, some file systems): write back what is dirty, then drop the cached pages.
    ::fcntl(fd, F_SETFL, 0);
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  }
  m_fd = fd;
  return true;
}

long long ImageReader::Read(void* buffer, std::size_t length) {
  if (!m_direct) {
    ssize_t n;
    do n = ::pread(m_fd, buffer, length, static_cast<off_t>(m_offset));
    while (n < 0 && errno == EINTR);
    if (n > 0) m_offset += static_cast<std::uint64_t>(n);
    return n;
  }
  // O_DIRECT wants aligned buffers, lengths and offsets: read the aligned units that cover what was asked.
  const std::uint64_t start = m_offset / kAlignment * kAlignment;
  const std::size_t skip = static_cast<std::size_t>(m_offset - start);
  const std::size_t want = (skip + length + kAlignment - 1) / kAlignment * kAlignment;
  if (want > m_alignedSize) {
    std::free(m_aligned);
    m_aligned = nullptr;
    m_alignedSize = 0;
    if (::posix_memalign(&m_aligned, kAlignment, want) != 0) {
      errno = ENOMEM;
      return -1;
    }
    m_alignedSize = want;
  }
  ssize_t n;
  do n = ::pread(m_fd, m_aligned, want, static_cast<off_t>(start));
  while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  if (static_cast<std::size_t>(n) <= skip) return 0;
  const std::size_t got = std::min<std::size_t>(static_cast<std::size_t>(n) - skip, length);
  std::memcpy(buffer, static_cast<const char*>(m_aligned) + skip, got);
  m_offset += got;
  return static_cast<long long>(got);
}
