// BlockMapBuilder: blocks of 4 KiB, mapped when read from, hashed by range.
#include "usedonly/block_map_builder.h"

#include <algorithm>
#include <cstring>

BlockMapBuilder::BlockMapBuilder() : m_block(kBlockMapBlockBytes), m_hash(std::make_unique<Sha256>()) {}
BlockMapBuilder::~BlockMapBuilder() = default;

void BlockMapBuilder::Add(const std::uint8_t* bytes, std::uint64_t length, bool read) {
  // Whole blocks from a block's start are taken as they are, without copying them a block at a time:
  // a run read is hashed in one piece, a run of zeros only ends the range before it.
  if (m_blockFill == 0 && length >= kBlockMapBlockBytes) {
    const std::uint64_t whole = length / kBlockMapBlockBytes * kBlockMapBlockBytes;
    const std::uint64_t first = m_bytes / kBlockMapBlockBytes;
    if (read) {
      if (!m_open) {
        m_ranges.push_back({first, first, {}});
        m_open = true;
      }
      m_ranges.back().last = first + whole / kBlockMapBlockBytes - 1;
      m_hash->Update(bytes, static_cast<std::size_t>(whole));
    } else if (m_open) {
      m_ranges.back().sha256 = m_hash->HexDigest();
      m_open = false;
    }
    m_bytes += whole;
    bytes += whole;
    length -= whole;
  }
  while (length > 0) {
    const std::uint64_t n = std::min(length, kBlockMapBlockBytes - m_blockFill);
    std::memcpy(m_block.data() + m_blockFill, bytes, static_cast<std::size_t>(n));
    m_blockFill += n;
    m_bytes += n;
    m_blockRead = m_blockRead || read;
    bytes += n;
    length -= n;
    if (m_blockFill == kBlockMapBlockBytes) EndBlock();
  }
}

void BlockMapBuilder::EndBlock() {
  const std::uint64_t index = (m_bytes - 1) / kBlockMapBlockBytes;
  if (m_blockRead) {
    if (!m_open) {
      m_ranges.push_back({index, index, {}});
      m_open = true;
    }
    m_ranges.back().last = index;
    m_hash->Update(m_block.data(), static_cast<std::size_t>(m_blockFill));
  } else if (m_open) {
    m_ranges.back().sha256 = m_hash->HexDigest();
    m_open = false;
  }
  m_blockFill = 0;
  m_blockRead = false;
}

std::vector<MappedRange> BlockMapBuilder::Finish() {
  if (m_blockFill > 0) EndBlock();
  if (m_open) {
    m_ranges.back().sha256 = m_hash->HexDigest();
    m_open = false;
  }
  return m_ranges;
}
