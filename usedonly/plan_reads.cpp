// PlanReads: ranges kept as the plan read them, found again by the plan and served to the copy.
#include "usedonly/plan_reads.h"

#include <algorithm>
#include <cstring>
#include <iterator>

void PlanReads::Keep(std::uint64_t offset, const std::uint8_t* data, std::size_t length) {
  std::uint64_t end = offset + length;
  // The first range that starts after `offset`, and the one before it: the bytes they hold already are
  // cut off, so that a read that overlaps the one before (a FAT after a boot sector read with its
  // neighbours) still keeps what is new.
  const auto next = m_ranges.upper_bound(offset);
  auto before = next == m_ranges.begin() ? m_ranges.end() : std::prev(next);
  if (before != m_ranges.end()) {
    const std::uint64_t beforeEnd = before->first + before->second.size();
    if (beforeEnd >= end) return;
    if (beforeEnd > offset) {
      data += beforeEnd - offset;
      offset = beforeEnd;
    }
    if (beforeEnd != offset) before = m_ranges.end();
  }
  if (next != m_ranges.end() && next->first < end) end = next->first;
  if (end <= offset || m_kept + (end - offset) > m_cap) return;
  const std::size_t bytes = static_cast<std::size_t>(end - offset);
  m_kept += bytes;
  auto kept = before;
  if (kept != m_ranges.end()) {
    kept->second.insert(kept->second.end(), data, data + bytes);
  } else {
    kept = m_ranges.emplace(offset, std::vector<std::uint8_t>(data, data + bytes)).first;
  }
  // Joined to the range that starts where these bytes end.
  if (next != m_ranges.end() && next->first == end) {
    kept->second.insert(kept->second.end(), next->second.begin(), next->second.end());
    m_ranges.erase(next);
  }
}

bool PlanReads::Find(std::uint64_t offset, std::size_t length, std::uint8_t* out) const {
  auto it = m_ranges.upper_bound(offset);
  if (it == m_ranges.begin()) return false;
  --it;
  if (it->first + it->second.size() < offset + length) return false;
  std::memcpy(out, it->second.data() + (offset - it->first), length);
  return true;
}

void PlanReads::DropShorterThan(std::uint64_t minBytes) {
  for (auto it = m_ranges.begin(); it != m_ranges.end();) {
    if (it->second.size() < minBytes) {
      m_kept -= it->second.size();
      it = m_ranges.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<ByteRange> PlanReads::Serve(std::uint64_t offset, std::uint64_t length, std::uint8_t* out) const {
  std::vector<ByteRange> gaps;
  const std::uint64_t end = offset + length;
  std::uint64_t at = offset;
  auto it = m_ranges.upper_bound(offset);
  if (it != m_ranges.begin()) --it;
  for (; it != m_ranges.end() && it->first < end; ++it) {
    const std::uint64_t from = std::max(at, it->first);
    const std::uint64_t to = std::min<std::uint64_t>(end, it->first + it->second.size());
    if (to <= from) continue;
    if (from > at) gaps.push_back({at, from - at});
    if (out) std::memcpy(out + (from - offset), it->second.data() + (from - it->first), static_cast<std::size_t>(to - from));
    at = to;
  }
  if (at < end) gaps.push_back({at, end - at});
  return gaps;
}

void PlanReads::ForgetBefore(std::uint64_t offset) {
  for (auto it = m_ranges.begin(); it != m_ranges.end() && it->first + it->second.size() <= offset;) {
    m_kept -= it->second.size();
    it = m_ranges.erase(it);
  }
}
