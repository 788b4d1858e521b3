// The reserve a dump leaves free, and the budget of writes between readings of the free space.
#include "output/space_reserve.h"

#include <algorithm>

std::uint64_t ReserveBytes(std::uint64_t totalBytes) { return std::min<std::uint64_t>(totalBytes / 100, 1ull << 30); }

bool SpaceBudget::NeedsReading(std::uint64_t bytes) const {
  if (!m_read) return true;
  const std::uint64_t limit = m_known ? m_margin / 2 : kUnknownBytes;
  return m_used + bytes > limit;
}

void SpaceBudget::Read(std::uint64_t freeBytes, std::uint64_t totalBytes) {
  m_read = m_known = true;
  m_reserve = ReserveBytes(totalBytes);
  m_margin = freeBytes > m_reserve ? freeBytes - m_reserve : 0;
  m_used = 0;
}

void SpaceBudget::Unknown() {
  m_read = true;
  m_known = false;
  m_used = 0;
}

bool SpaceBudget::Fits(std::uint64_t bytes) const { return !m_known || m_used + bytes <= m_margin; }
