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

// In place: the blocks the range touches are replaced by at most three (the part of the first in front of
// the range, the range, the part of the last behind it), merged with each other and with their
// neighbours where the status is the same. A rescue marks every cluster and sector it reads: a map
// rebuilt at every mark cost two allocations and a copy of all its blocks each time.
void RescueMap::Mark(std::uint64_t pos, std::uint64_t size, MapStatus status) {
  if (size == 0 || size > UINT64_MAX - pos) return;
  const std::uint64_t end = pos + size;
  if (end > m_size) {
    if (!m_blocks.empty() && m_blocks.back().status == MapStatus::NonTried) {
      m_blocks.back().size += end - m_size;
    } else {
      m_blocks.push_back({m_size, end - m_size, MapStatus::NonTried});
    }
    m_size = end;
  }
  // [first, last): the blocks that hold a byte of the range (at least one: the map covers it).
  auto first = std::upper_bound(m_blocks.begin(), m_blocks.end(), pos,
                                [](std::uint64_t p, const MapBlock& b) { return p < b.pos + b.size; });
  auto last = std::lower_bound(first, m_blocks.end(), end, [](const MapBlock& b, std::uint64_t e) { return b.pos < e; });
  MapBlock parts[3];
  std::size_t n = 0;
  const auto add = [&parts, &n](const MapBlock& b) {
    if (n > 0 && parts[n - 1].status == b.status) {
      parts[n - 1].size += b.size;
    } else {
      parts[n++] = b;
    }
  };
  if (first->pos < pos) add({first->pos, pos - first->pos, first->status});
  add({pos, size, status});
  const MapBlock& behind = *(last - 1);
  if (behind.pos + behind.size > end) add({end, behind.pos + behind.size - end, behind.status});
  // Neighbours of the same status join the parts.
  if (first != m_blocks.begin() && (first - 1)->status == parts[0].status) {
    --first;
    parts[0] = {first->pos, first->size + parts[0].size, parts[0].status};
  }
  if (last != m_blocks.end() && last->status == parts[n - 1].status) {
    parts[n - 1].size += last->size;
    ++last;
  }
  const std::size_t at = static_cast<std::size_t>(first - m_blocks.begin());
  const std::size_t replaced = static_cast<std::size_t>(last - first);
  if (replaced >= n) {
    std::copy(parts, parts + n, m_blocks.begin() + static_cast<std::ptrdiff_t>(at));
    m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(at + n), m_blocks.begin() + static_cast<std::ptrdiff_t>(at + replaced));
  } else {
    std::copy(parts, parts + replaced, m_blocks.begin() + static_cast<std::ptrdiff_t>(at));
    m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(at + replaced), parts + replaced, parts + n);
  }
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
