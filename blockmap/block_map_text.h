// The block map beside an image (IMAGE.bmap, bmaptool's XML format): written for used-only images (format
// 2.0, 4 KiB blocks, SHA-256 per range), and read back by verify and restore, whoever wrote it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint64_t kBlockMapBlockBytes = 4096;

// Blocks `first` to `last` of the image (inclusive) were read from the source; `sha256` is the hex digest
// of their bytes in the image (the last block only as far as the image goes).
struct MappedRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::string sha256;
  bool operator==(const MappedRange&) const = default;
};

// The whole file: header, counts, the file's own checksum (SHA-256 of the text with that field as 64
// zeros), and one Range element per mapped range.
std::string BlockMapText(std::uint64_t imageBytes, const std::vector<MappedRange>& ranges);

// A block map as read: the image's size, its block size and the mapped ranges in block numbers, in order
// and inside the image. `sha256` is empty where the map gives none (or gives another kind of checksum).
struct BlockMapFile {
  std::uint64_t imageBytes = 0;
  std::uint64_t blockBytes = 0;
  std::vector<MappedRange> ranges;
};

// Reads a block map of bmaptool's formats 1.x and 2.x, any block size that is a multiple of 512; false with
// a one-line reason when the text is no such map, a number is out of range, its ranges are out of order or
// past the image, or the map's own SHA-256 (BmapFileChecksum, where it carries one) does not match it.
bool ParseBlockMap(const std::string& text, BlockMapFile& map, std::string& error);
