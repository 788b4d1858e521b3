// ImageStream: an image's bytes in order, in whichever form a dump wrote it (IMAGE, IMAGE.zst, pieces
// IMAGE.000, ... or IMAGE.zst.000, ...), each file read past the page cache; a .zst is decompressed on the
// way. One pass, no temporary copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "front/image_reader.h"
#include "output/image_files.h"
#include "output/zstd_decoder.h"

class ImageStream {
 public:
  // Finds the image's files and checks that each is a regular file or a block device; false with the
  // reason in `why`.
  bool Open(const std::string& path, std::string& why);
  const ImageFiles& Files() const { return m_files; }
  // The image's bytes: the files' sizes, or for a compressed image what one pass decompresses (then the
  // stream starts again from its first byte). False with the reason in Error().
  bool Size(std::uint64_t& bytes);
  // Reads up to `length` of the next bytes into `buffer`: the bytes read, 0 at the end, -1 with the reason
  // in Error() (a read error, or a compressed stream that is corrupt or cut short).
  long long Read(void* buffer, std::size_t length);
  const std::string& Error() const { return m_error; }

 private:
  long long ReadFiles(void* buffer, std::size_t length);
  long long ReadCompressed(std::uint8_t* buffer, std::size_t length);
  bool OpenFile(std::size_t index);
  void Rewind();

  ImageFiles m_files;
  std::vector<std::uint64_t> m_sizes;
  std::size_t m_index = 0;  // the file being read
  std::unique_ptr<ImageReader> m_reader;
  std::unique_ptr<ZstdDecoder> m_decoder;
  std::vector<std::uint8_t> m_in;  // compressed bytes read and not yet decompressed
  std::size_t m_inPos = 0, m_inEnd = 0;
  bool m_filesEnded = false;
  std::string m_error;
};
