// Reading an image in any of its forms as one stream of its bytes.
#include "front/image_stream.h"

#include <cerrno>
#include <cstring>

bool ImageStream::Open(const std::string& path, std::string& why) {
  // Each file is opened once here only to check it and take its size, then closed again; reading
  // opens the files anew, one at a time.
  if (!FindImageFiles(path, m_files, why)) return false;
  m_sizes.clear();
  for (const std::string& file : m_files.files) {
    ImageReader probe;
    if (!probe.Open(file, why)) {
      // The file's name is added only when it is not simply the path given, so a split image's
      // failing piece is named while a lone IMAGE keeps the bare reason.
      if (m_files.files.size() > 1 || file != path) why = file + " " + why;
      return false;
    }
    m_sizes.push_back(probe.Size());
  }
  Rewind();
  return true;
}

void ImageStream::Rewind() {
  m_index = 0;
  m_reader.reset();
  m_decoder.reset();
  if (m_files.kind == ImageFormKind::Compressed) m_decoder = std::make_unique<ZstdDecoder>();
  // Only a compressed image gets the 1 MiB buffer for compressed input; a plain image is read
  // straight into the caller's buffer.
  m_in.assign(m_decoder ? std::size_t{1} << 20 : 0, 0);
  m_inPos = m_inEnd = 0;
  m_filesEnded = false;
  m_error.clear();
}

bool ImageStream::Size(std::uint64_t& bytes) {
  bytes = 0;
  // A plain image's size is the sum of the sizes Open took. A compressed image is decompressed
  // once to count its bytes, then rewound.
  if (m_files.kind != ImageFormKind::Compressed) {
    for (const std::uint64_t size : m_sizes) bytes += size;
    return true;
  }
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  for (;;) {
    const long long n = Read(buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) break;
    bytes += static_cast<std::uint64_t>(n);
  }
  Rewind();
  return true;
}

long long ImageStream::Read(void* buffer, std::size_t length) {
  if (length == 0) return 0;
  return m_decoder ? ReadCompressed(static_cast<std::uint8_t*>(buffer), length) : ReadFiles(buffer, length);
}

bool ImageStream::OpenFile(std::size_t index) {
  m_reader = std::make_unique<ImageReader>();
  std::string why;
  if (m_reader->Open(m_files.files[index], why)) return true;
  m_error = "cannot read " + m_files.files[index] + ": " + why;
  return false;
}

// The files' own bytes, one file after the other.
long long ImageStream::ReadFiles(void* buffer, std::size_t length) {
  while (m_index < m_files.files.size()) {
    // Files are opened lazily. A file that reads 0 is closed and the next is taken, so an empty
    // piece is skipped.
    if (!m_reader && !OpenFile(m_index)) return -1;
    const long long n = m_reader->Read(buffer, length);
    if (n < 0) {
      m_error = "reading " + m_files.files[m_index] + " failed: " + std::strerror(errno);
      return -1;
    }
    if (n > 0) return n;
    m_reader.reset();
    ++m_index;
  }
  return 0;
}

long long ImageStream::ReadCompressed(std::uint8_t* buffer, std::size_t length) {
  const std::string& name = m_files.files.front();
  for (;;) {
    // The compressed input is refilled only once the decoder has used all of it.
    if (m_inPos == m_inEnd && !m_filesEnded) {
      const long long n = ReadFiles(m_in.data(), m_in.size());
      if (n < 0) return -1;
      m_filesEnded = n == 0;
      m_inPos = 0;
      m_inEnd = static_cast<std::size_t>(n);
    }
    std::size_t used = 0;
    const long long made = m_decoder->Pull(m_in.data() + m_inPos, m_inEnd - m_inPos, &used, buffer, length);
    if (made < 0) {
      m_error = name + " is not a valid zstd stream: " + m_decoder->Error();
      return -1;
    }
    m_inPos += used;
    if (made > 0) return made;
    // A pull that makes nothing while input is left just loops again. Only when the files are
    // ended and all input is used does Complete tell a finished stream from a cut one.
    if (m_filesEnded && m_inPos == m_inEnd) {
      if (m_decoder->Complete()) return 0;
      m_error = name + " ends before its zstd stream does";
      return -1;
    }
  }
}
