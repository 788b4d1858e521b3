// The read plan: which bytes of a store are read and which are handed on as zeros.
#pragma once

#include <cstdint>
#include <vector>

#include "usedonly/fs_allocation.h"

inline constexpr std::uint64_t kPlanPageBytes = 4096;
inline constexpr std::uint64_t kPlanMinSkipBytes = 1u << 20;

// The runs of the store not to read, from free runs of a partition that starts at byte `partitionStart`:
// each free run is cut inward to whole 4 KiB pages of the store, and kept only when at least `minSkip`
// bytes remain (a shorter hole between used runs is read anyway, so that reads stay long). Free runs
// that touch are joined first. The result is sorted and does not overlap.
std::vector<ByteRange> SkipRuns(const std::vector<ByteRange>& freeRanges, std::uint64_t partitionStart,
                                std::uint64_t minSkip = kPlanMinSkipBytes);

// One piece of a request: read from the store, or zeros.
struct PlanPiece {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool read = true;
  bool operator==(const PlanPiece&) const = default;
};

// Splits the bytes [offset, offset + length) of the store by the sorted runs `skips`.
std::vector<PlanPiece> SplitRequest(const std::vector<ByteRange>& skips, std::uint64_t offset, std::uint64_t length);

// Bytes of [offset, offset + length) that `skips` covers.
std::uint64_t SkippedBytes(const std::vector<ByteRange>& skips, std::uint64_t offset, std::uint64_t length);
