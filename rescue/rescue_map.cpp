// The rescue map's blocks: marking a range, merging neighbours, and the questions a rescue asks of it.
#include "rescue/rescue_map.h"

#include <algorithm>

RescueMap::RescueMap(std::uint64_t size) : m_size(size) {
  if (size > 0) m_blocks.push_back({0, size, MapStatus::NonTried});
}

bool RescueMap::FromBlocks(std::vector<MapBlock> blocks, RescueMap& out) {
  std::uint64_t end = 0;
  for (const MapBlock& b : blocks) {
    if (b.pos != end || b.size == 0 || b.size > UINT64_MAX - b.pos) return false;
    end = b.pos + b.size;
  }
  out.m_blocks = std::move(blocks);
  out.m_size = end;
  out.Merge();
  return true;
}

void RescueMap::Mark(std::uint64_t pos, std::uint64_t size, MapStatus status) {
  if (size == 0 || size > UINT64_MAX - pos) return;
  const std::uint64_t end = pos + size;
  if (end > m_size) {
    m_blocks.push_back({m_size, end - m_size, MapStatus::NonTried});
    m_size = end;
  }
  std::vector<MapBlock> out;
  out.reserve(m_blocks.size() + 2);
  bool placed = false;
  for (const MapBlock& b : m_blocks) {
    const std::uint64_t bEnd = b.pos + b.size;
    if (bEnd <= pos || b.pos >= end) {
      if (b.pos >= end && !placed) {
        out.push_back({pos, size, status});
        placed = true;
      }
      out.push_back(b);
      continue;
    }
    // The part of b in front of the range, the range itself once, the part of b behind it.
    if (b.pos < pos) out.push_back({b.pos, pos - b.pos, b.status});
    if (!placed) {
      out.push_back({pos, size, status});
      placed = true;
    }
    if (bEnd > end) out.push_back({end, bEnd - end, b.status});
  }
  if (!placed) out.push_back({pos, size, status});
  m_blocks = std::move(out);
  Merge();
}

void RescueMap::Merge() {
  std::vector<MapBlock> out;
  for (const MapBlock& b : m_blocks) {
    if (!out.empty() && out.back().status == b.status) {
      out.back().size += b.size;
    } else {
      out.push_back(b);
    }
  }
  m_blocks = std::move(out);
}

std::vector<MapBlock> RescueMap::Ranges(MapStatus status) const {
  std::vector<MapBlock> out;
  std::copy_if(m_blocks.begin(), m_blocks.end(), std::back_inserter(out),
               [status](const MapBlock& b) { return b.status == status; });
  return out;
}

std::uint64_t RescueMap::Bytes(MapStatus status) const {
  std::uint64_t total = 0;
  for (const MapBlock& b : m_blocks) total += b.status == status ? b.size : 0;
  return total;
}

MapStatus RescueMap::StatusAt(std::uint64_t pos) const {
  auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), pos,
                             [](std::uint64_t p, const MapBlock& b) { return p < b.pos; });
  if (it == m_blocks.begin()) return MapStatus::NonTried;
  --it;
  return pos < it->pos + it->size ? it->status : MapStatus::NonTried;
}
