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

// How the bytes at [pos, pos + n) join the gathering: onto the end of the last run, onto its front, or
// as a run of their own.
WriteGathering::Join WriteGathering::JoinOf(std::uint64_t pos, std::size_t n) const {
  if (m_runs.empty()) return Join::NewRun;
  const Placed& last = m_runs.back();
  if (!last.fromEnd && last.pos + last.size == pos) return Join::Forward;
  if (pos + n == last.pos) return Join::Backward;
  return Join::NewRun;
}

std::uint8_t* WriteGathering::Place(std::uint64_t pos, std::size_t n, std::size_t align) {
  if (n == 0 || n >= m_limit || Full() || !Allocate() || JoinOf(pos, n) == Join::Backward) return nullptr;
  std::uint8_t* at = m_block.get() + m_low;
  return align != 0 && reinterpret_cast<std::uintptr_t>(at) % align != 0 ? nullptr : at;
}

bool WriteGathering::Add(std::uint64_t pos, const std::uint8_t* bytes, std::size_t n) {
  if (n == 0) return true;
  if (n >= m_limit || Full() || !Allocate()) return false;
  // Fewer than `limit` bytes were gathered, and fewer than `limit` come: the block has room between the
  // two stacks.
  std::uint8_t* const block = m_block.get();
  const Join join = JoinOf(pos, n);
  if (join == Join::Backward) {
    Placed& last = m_runs.back();
    if (!last.fromEnd) {
      // The first step backward: the run moves to the backward stack, where it can grow at its front.
      m_low -= last.size;
      m_high -= last.size;
      std::memmove(block + m_high, block + m_low, last.size);
      last.fromEnd = true;
    }
    m_high -= n;
    std::memcpy(block + m_high, bytes, n);
    last.offset = m_high;
    last.pos = pos;
    last.size += n;
  } else {
    // Forward onto the last run, which ends at m_low, or a new run there; bytes read in place (Place)
    // are there already.
    if (bytes != block + m_low) std::memcpy(block + m_low, bytes, n);
    if (join == Join::Forward) {
      m_runs.back().size += n;
    } else {
      m_runs.push_back({pos, m_low, n, false});
    }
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

void WriteGathering::Release() {
  Clear();
  m_block.reset();
}
