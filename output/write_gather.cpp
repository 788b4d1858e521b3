// Gathering small writes into one buffer.
#include "output/write_gather.h"

#include <algorithm>
#include <cstring>

bool WriteGather::Add(const std::uint8_t* data, std::size_t n, const Emit& emit) {
  while (n != 0) {
    // Only an empty buffer lets a large write pass through, so bytes already gathered are always
    // emitted before any later write.
    if (m_used == 0 && n >= m_small) return emit(data, n);
    if (m_buffer.empty()) m_buffer.resize(m_capacity);
    const std::size_t take = std::min(n, m_capacity - m_used);
    std::memcpy(m_buffer.data() + m_used, data, take);
    m_used += take;
    data += take;
    n -= take;
    if (m_used == m_capacity && !Flush(emit)) return false;
  }
  return true;
}

bool WriteGather::Flush(const Emit& emit) {
  if (m_used == 0) return true;
  const std::size_t n = m_used;
  // The count is cleared before emitting, so after a failed emit the buffer counts as empty.
  m_used = 0;
  return emit(m_buffer.data(), n);
}
