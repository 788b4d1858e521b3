// The plan of a restore: pure functions over byte ranges.
#include "restore/restore_plan.h"

#include <algorithm>

BlockMap BlockMapBytes(const BlockMapFile& file) {
  BlockMap map;
  map.imageBytes = file.imageBytes;
  for (const MappedRange& r : file.ranges) {
    // Block numbers become bytes, and the last block is cut to the image. With blockBytes 4096,
    // first 2, last 3 and imageBytes 14000, offset is 8192 and end is min(16384, 14000) = 14000,
    // so the length is 5808.
    const std::uint64_t offset = r.first * file.blockBytes;
    const std::uint64_t end = std::min((r.last + 1) * file.blockBytes, file.imageBytes);
    // Digests are kept per range as the file gives them, before the merging below, so each can be
    // checked against exactly the bytes it covers.
    if (!r.sha256.empty()) map.digests.push_back({{offset, end - offset}, r.sha256});
    // A range that starts where the previous one ends extends it. This only merges neighbours when
    // the file lists its ranges in order.
    if (!map.mapped.empty() && map.mapped.back().End() == offset)
      map.mapped.back().length = end - map.mapped.back().offset;
    else
      map.mapped.push_back({offset, end - offset});
  }
  return map;
}

std::vector<PlanRange> MakeRestorePlan(std::uint64_t imageBytes, const BlockMap* map, bool zeroUnmapped) {
  // Without a map the whole image is one Write range, even when imageBytes is kUnknownSize.
  if (!map) return {{{0, imageBytes}, PlanAction::Write}};
  const PlanAction unmapped = zeroUnmapped ? PlanAction::Clear : PlanAction::Leave;
  std::vector<PlanRange> plan;
  std::uint64_t at = 0;
  for (const ByteRange& r : map->mapped) {
    // Mapped ranges at or past the image's end add nothing. A gap before a range takes the
    // unmapped action, and a range running past the end is cut.
    if (r.offset >= imageBytes) break;
    if (r.offset > at) plan.push_back({{at, r.offset - at}, unmapped});
    const std::uint64_t end = std::min(r.End(), imageBytes);
    plan.push_back({{r.offset, end - r.offset}, PlanAction::Write});
    at = end;
  }
  // The tail after the last mapped range is unmapped as well, so the plan covers [0, imageBytes)
  // without holes.
  if (at < imageBytes) plan.push_back({{at, imageBytes - at}, unmapped});
  return plan;
}

std::vector<PlanRange> PlanWithin(const std::vector<PlanRange>& plan, ByteRange block) {
  std::vector<PlanRange> within;
  for (const PlanRange& r : plan) {
    const std::uint64_t begin = std::max(r.bytes.offset, block.offset);
    const std::uint64_t end = std::min(r.bytes.End(), block.End());
    // Plan ranges that only touch or miss the block give an empty intersection and are skipped.
    if (begin < end) within.push_back({{begin, end - begin}, r.action});
  }
  return within;
}

ByteRange ReadBlock(std::uint64_t index, std::uint64_t blockBytes) {
  if (index == 0) return {0, kFirstBlockBytes};
  // Index 0 is the first MiB on its own, so later blocks are shifted by it. With 4 MiB blocks,
  // index 2 is [5 MiB, 9 MiB).
  return {kFirstBlockBytes + (index - 1) * blockBytes, blockBytes};
}

std::vector<std::uint64_t> ProbeOffsets(std::uint64_t rangeEnd, std::uint64_t probeBytes) {
  if (rangeEnd < probeBytes) return {};
  // The last whole probe is aligned down to probeBytes. With rangeEnd 10 MiB + 100 and 1 MiB
  // probes, last is 9 MiB.
  const std::uint64_t last = (rangeEnd - probeBytes) / probeBytes * probeBytes;
  std::vector<std::uint64_t> offsets{0, last};
  for (std::uint64_t at = kFirstBlockBytes; at < last; at *= 2) offsets.push_back(at);
  // Where the last probe lands on a card whose real size is a power of two and whose addresses wrap there.
  for (std::uint64_t size = kFirstBlockBytes; size <= last && size != 0; size *= 2) offsets.push_back(last % size);
  // The sources overlap (0, the doublings, the remainders), so offsets are sorted and duplicates
  // removed.
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  return offsets;
}

ByteRange DifferingRange(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t length, std::uint64_t base) {
  std::uint64_t first = 0;
  while (first < length && a[first] == b[first]) ++first;
  if (first == length) return {};
  std::uint64_t last = length - 1;
  while (a[last] == b[last]) --last;
  return {base + first, last - first + 1};
}
