// The block map's promises, checked range by range as the image is read.
#include "restore/range_digests.h"

#include <algorithm>

void RangeDigests::Update(ByteRange range, const std::uint8_t* bytes) {
  while (m_next < m_promised.size() && m_mismatch.empty()) {
    const PromisedDigest& p = m_promised[m_next];
    if (p.bytes.offset >= range.End()) return;  // the range starts in a later block
    const std::uint64_t begin = std::max(p.bytes.offset, range.offset);
    const std::uint64_t end = std::min(p.bytes.End(), range.End());
    if (begin < end) m_hash.Update(bytes + (begin - range.offset), static_cast<std::size_t>(end - begin));
    if (p.bytes.End() > range.End()) return;  // goes on in the next block
    const std::string digest = m_hash.HexDigest();
    if (digest != p.sha256) {
      m_mismatch = "the image's bytes " + std::to_string(p.bytes.offset) + " to " + std::to_string(p.bytes.End() - 1) +
                   " have the SHA-256 " + digest + ", its block map says " + p.sha256;
      return;
    }
    ++m_matched;
    ++m_next;
  }
}
