// WriteGathering: runs stacked from both ends of one block.
#include "rescue/write_gathering.h"

#include <cstring>

bool WriteGathering::Add(std::uint64_t pos, const std::uint8_t* bytes, std::size_t n) {
  if (n == 0) return true;
  if (n >= m_limit || Full()) return false;
  const std::size_t capacity = 2 * m_limit;
  if (!m_block) {
    m_block.reset(static_cast<std::uint8_t*>(huge_pages::AllocateBlock(capacity)));
    if (!m_block) return false;
    m_low = 0;
    m_high = capacity;
  }
  // Fewer than `limit` bytes were gathered, and fewer than `limit` come: the block has room between the
  // two stacks.
  std::uint8_t* const block = m_block.get();
  Placed* last = m_runs.empty() ? nullptr : &m_runs.back();
  if (last && !last->fromEnd && last->pos + last->size == pos) {
    std::memcpy(block + m_low, bytes, n);  // the last forward run ends at m_low
    m_low += n;
    last->size += n;
  } else if (last && pos + n == last->pos) {
    if (!last->fromEnd) {
      // The first step backward: the run moves to the backward stack, where it can grow at its front.
      m_low -= last->size;
      m_high -= last->size;
      std::memmove(block + m_high, block + m_low, last->size);
      last->offset = m_high;
      last->fromEnd = true;
    }
    m_high -= n;
    std::memcpy(block + m_high, bytes, n);
    last->offset = m_high;
    last->pos = pos;
    last->size += n;
  } else {
    std::memcpy(block + m_low, bytes, n);
    m_runs.push_back({pos, m_low, n, false});
    m_low += n;
  }
  m_bytes += n;
  return true;
}

std::vector<WriteGathering::Run> WriteGathering::Runs() const {
  std::vector<Run> runs;
  runs.reserve(m_runs.size());
  for (const Placed& p : m_runs) runs.push_back({p.pos, m_block.get() + p.offset, p.size});
  return runs;
}

void WriteGathering::Clear() {
  m_runs.clear();
  m_bytes = 0;
  m_low = 0;
  m_high = 2 * m_limit;
}
