// The image on Windows: a regular file read in order through the C runtime. The system's cache is not
// bypassed here, so a verify reads what the system holds of the file.
#include "front/image_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

ImageReader::~ImageReader() {
  if (m_fd >= 0) ::close(m_fd);
  std::free(m_aligned);
}

bool ImageReader::Open(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file or a block device";
    return false;
  }
  m_size = static_cast<std::uint64_t>(st.st_size);
  m_fd = fd;
  return true;
}

long long ImageReader::Read(void* buffer, std::size_t length) {
  const ssize_t n = ::pread(m_fd, buffer, length, static_cast<std::int64_t>(m_offset));
  if (n > 0) m_offset += static_cast<std::uint64_t>(n);
  return n;
}
