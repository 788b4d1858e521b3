// The block map beside an image (IMAGE.bmap, in bmaptool's XML format): which ranges of the image hold data
// and which are "don't care".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "restore/byte_range.h"

struct BlockMap {
  std::uint64_t imageBytes = 0;
  std::vector<ByteRange> mapped;  // in order, not overlapping, inside the image
};

// Parses the text of a .bmap file; false with a one-line reason in `error` when it is no block map, its
// numbers are out of range, or its ranges are out of order or past the image.
bool ParseBlockMap(const std::string& text, BlockMap& map, std::string& error);
