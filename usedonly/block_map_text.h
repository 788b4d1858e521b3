// The block map beside a used-only image: bmaptool's format 2.0 (XML, 4 KiB blocks, SHA-256 per range).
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

// Reads back the mapped ranges of a block map in this format (block numbers only); false with the reason
// when the text is no such map or its own checksum does not match.
bool ParseBlockMap(const std::string& text, std::uint64_t& imageBytes, std::vector<MappedRange>& ranges,
                   std::string& error);
