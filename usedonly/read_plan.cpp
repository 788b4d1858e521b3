// The read plan: free runs to skipped pages, and requests split into reads and zeros.
#include "usedonly/read_plan.h"

#include <algorithm>

// Sorting a copy lets runs that overlap or touch be joined in one pass; the caller's vector is
// left unchanged.
std::vector<ByteRange> SkipRuns(const std::vector<ByteRange>& freeRanges, std::uint64_t partitionStart,
                                std::uint64_t minSkip) {
  std::vector<ByteRange> sorted = freeRanges;
  std::sort(sorted.begin(), sorted.end(), [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
  std::vector<ByteRange> joined;
  for (const ByteRange& r : sorted) {
    if (r.length == 0) continue;
    // The test uses "<=", so runs that only touch are joined too: {0, 4096} and {4096, 100} become
    // {0, 4196}.
    if (!joined.empty() && r.offset <= joined.back().offset + joined.back().length) {
      ByteRange& last = joined.back();
      // Taking the larger end keeps a run that lies wholly inside the last one from shortening it.
      last.length = std::max(last.offset + last.length, r.offset + r.length) - last.offset;
    } else {
      joined.push_back(r);
    }
  }
  std::vector<ByteRange> skips;
  for (const ByteRange& r : joined) {
    const std::uint64_t begin = partitionStart + r.offset;
    const std::uint64_t end = begin + r.length;
    // Rounds the start up and the end down to whole pages. Free store bytes 1000..10000 give first
    // 4096 and last 8192: one page, which the default 1 MiB minimum then drops.
    const std::uint64_t first = (begin + kPlanPageBytes - 1) / kPlanPageBytes * kPlanPageBytes;
    const std::uint64_t last = end / kPlanPageBytes * kPlanPageBytes;
    // The `last <= first` test comes before the subtraction so that it cannot wrap. A minSkip
    // below one page still needs at least one whole page.
    if (last <= first || last - first < std::max<std::uint64_t>(minSkip, kPlanPageBytes)) continue;
    skips.push_back({first, last - first});
  }
  return skips;
}

std::vector<PlanPiece> SplitRequest(const std::vector<ByteRange>& skips, std::uint64_t offset, std::uint64_t length) {
  std::vector<PlanPiece> pieces;
  const std::uint64_t end = offset + length;
  auto add = [&](std::uint64_t from, std::uint64_t to, bool read) {
    if (to <= from) return;
    // Joins a piece to the one before when both are the same kind and they touch, so the result
    // alternates between reads and zeros.
    if (!pieces.empty() && pieces.back().read == read && pieces.back().offset + pieces.back().length == from) {
      pieces.back().length += to - from;
    } else {
      pieces.push_back({from, to - from, read});
    }
  };
  // The first skip that ends after the request's start.
  auto it = std::upper_bound(skips.begin(), skips.end(), offset,
                             [](std::uint64_t at, const ByteRange& r) { return at < r.offset + r.length; });
  std::uint64_t at = offset;
  // The search above relies on `skips` being sorted and not overlapping, so their ends rise too.
  // With skips {8192, 4096} and a request at 4096 of 16384 bytes, the result is read 4096..8192,
  // zeros 8192..12288, read 12288..20480.
  for (; it != skips.end() && it->offset < end; ++it) {
    const std::uint64_t from = std::max(it->offset, offset);
    const std::uint64_t to = std::min(it->offset + it->length, end);
    add(at, from, true);
    add(from, to, false);
    at = to;
  }
  add(at, end, true);
  return pieces;
}

std::uint64_t SkippedBytes(const std::vector<ByteRange>& skips, std::uint64_t offset, std::uint64_t length) {
  std::uint64_t n = 0;
  // Counting through SplitRequest clips each skip to the request's bounds.
  for (const PlanPiece& p : SplitRequest(skips, offset, length)) {
    if (!p.read) n += p.length;
  }
  return n;
}
