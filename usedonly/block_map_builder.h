// BlockMapBuilder: the mapped ranges of an image and their checksums, learnt from its bytes in order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "output/sha256.h"
#include "blockmap/block_map_text.h"

class BlockMapBuilder {
 public:
  BlockMapBuilder();
  ~BlockMapBuilder();

  // The next `length` bytes of the image; `read` says whether they came from the source. A 4 KiB block of
  // the image is mapped when any of its bytes was read.
  void Add(const std::uint8_t* bytes, std::uint64_t length, bool read);
  // Ends the image (its last block may be short) and gives the mapped ranges.
  std::vector<MappedRange> Finish();
  std::uint64_t Bytes() const { return m_bytes; }

 private:
  void EndBlock();

  std::uint64_t m_bytes = 0;
  std::uint64_t m_blockFill = 0;  // bytes of the current block so far
  bool m_blockRead = false;
  std::vector<std::uint8_t> m_block;
  std::unique_ptr<Sha256> m_hash;
  bool m_open = false;  // m_ranges.back() is still growing
  std::vector<MappedRange> m_ranges;
};
