// WriteGathering: runs stacked from both ends of one block.
#include "rescue/write_gathering.h"

#include <cstring>

bool WriteGathering::Allocate() {
  if (m_block) return true;
  m_block.reset(static_cast<std::uint8_t*>(huge_pages::AllocateBlock(2 * m_limit)));
  m_low = 0;
  m_high = 2 * m_limit;
  return m_block != nullptr;
}

std::uint8_t* WriteGathering::Place(std::uint64_t pos, std::size_t n, std::size_t align) {
  if (n == 0 || n >= m_limit || Full() || !Allocate()) return nullptr;
  const Placed* last = m_runs.empty() ? nullptr : &m_runs.back();
  const bool forward = last && !last->fromEnd && last->pos + last->size == pos;
  if (!forward && last && pos + n == last->pos) return nullptr;  // the last run grows backward
  std::uint8_t* at = m_block.get() + m_low;
  return align != 0 && reinterpret_cast<std::uintptr_t>(at) % align != 0 ? nullptr : at;
}

bool WriteGathering::Add(std::uint64_t pos, const std::uint8_t* bytes, std::size_t n) {
  if (n == 0) return true;
  if (n >= m_limit || Full() || !Allocate()) return false;
  // Fewer than `limit` bytes were gathered, and fewer than `limit` come: the block has room between the
  // two stacks.
  std::uint8_t* const block = m_block.get();
  Placed* last = m_runs.empty() ? nullptr : &m_runs.back();
  if (last && !last->fromEnd && last->pos + last->size == pos) {
    if (bytes != block + m_low) std::memcpy(block + m_low, bytes, n);  // the last forward run ends at m_low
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
    if (bytes != block + m_low) std::memcpy(block + m_low, bytes, n);  // not read in place (Place)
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
