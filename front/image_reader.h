// ImageReader: reads an image file (or a block device) as it is on the medium, past the page cache, and
// refuses anything else (a FIFO would hang the reader, a directory is no image).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ImageReader {
 public:
  ImageReader() = default;
  ~ImageReader();
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  // Opens `path`; false with the reason in `why` when it is missing, unreadable, or not a regular file or
  // block device.
  bool Open(const std::string& path, std::string& why);
  std::uint64_t Size() const { return m_size; }
  // Reads up to `length` bytes from where the last read ended into `buffer`: the bytes read, 0 at the end,
  // -1 on a read error (errno says which).
  long long Read(void* buffer, std::size_t length);

 private:
  int m_fd = -1;
  bool m_direct = false;
  std::uint64_t m_size = 0;
  std::uint64_t m_offset = 0;
  void* m_aligned = nullptr;  // O_DIRECT's aligned bounce buffer
  std::size_t m_alignedSize = 0;
};
