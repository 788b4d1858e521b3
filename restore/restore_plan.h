// The plan of a restore: which bytes of the image are written, cleared or left alone, the blocks the image is
// read in (the first MiB, which holds the partition tables, alone, so that it can be written last), and the
// spots where a card's capacity is checked before the long write.
#pragma once

#include <cstdint>
#include <vector>

#include "blockmap/block_map_text.h"
#include "restore/byte_range.h"
#include "restore/range_digests.h"

// The block map beside an image in bytes: which ranges of the image hold data; the rest is "don't care".
struct BlockMap {
  std::uint64_t imageBytes = 0;
  std::vector<ByteRange> mapped;  // in order, not overlapping, inside the image
  // The map's ranges that carry a SHA-256, each as the map gives it (not merged), cut to the image.
  std::vector<PromisedDigest> digests;
};

enum class PlanAction {
  Write,  // the image's bytes (zeros written as zeros)
  Clear,  // zeros, whatever the image holds (--zero-unmapped on a "don't care" range)
  Leave,  // "don't care" in the image's block map: not touched
};

struct PlanRange {
  ByteRange bytes;
  PlanAction action = PlanAction::Write;
  bool operator==(const PlanRange&) const = default;
};

inline constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
inline constexpr std::uint64_t kFirstBlockBytes = std::uint64_t{1} << 20;

// The mapped blocks of a block map file in bytes: ranges that touch merged, the last block cut to the image;
// and the SHA-256 of each range that has one.
BlockMap BlockMapBytes(const BlockMapFile& file);

// The whole image [0, imageBytes) in ranges: all Write without a map (imageBytes may be kUnknownSize);
// with one, its mapped ranges Write and the rest Leave, or Clear with `zeroUnmapped`.
std::vector<PlanRange> MakeRestorePlan(std::uint64_t imageBytes, const BlockMap* map, bool zeroUnmapped);

// The parts of `plan` inside `block`, cut to it.
std::vector<PlanRange> PlanWithin(const std::vector<PlanRange>& plan, ByteRange block);

// The `index`th block the image is read in: [0, 1 MiB) first, then blocks of `blockBytes` (a multiple of
// 1 MiB). Not cut to the image's end.
ByteRange ReadBlock(std::uint64_t index, std::uint64_t blockBytes);

// Where a card's capacity is checked before [0, rangeEnd) is written, in order: `probeBytes` at 0, 1 MiB,
// 2 MiB, 4 MiB, ..., at the last whole `probeBytes` of the range, and where that last one lands on a card whose
// addresses wrap at a power of two. A card that holds less than it claims drops those writes or lands them
// on lower addresses, which the read-back of the others then shows.
std::vector<std::uint64_t> ProbeOffsets(std::uint64_t rangeEnd, std::uint64_t probeBytes);

// The bytes from the first to the last that differ between `a` and `b` (`length` bytes each), offset by
// `base`; length 0 when they are equal.
ByteRange DifferingRange(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t length, std::uint64_t base);
