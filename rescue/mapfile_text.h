// The rescue map as text in GNU ddrescue's mapfile format, and back: comment lines, the status line,
// then one "pos size status" line per block, numbers in hexadecimal as ddrescue writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rescue/rescue_map.h"

// The range a map belongs to, kept in one of its comment lines so that a resume can check it.
struct MapSource {
  std::string device;  // the store's device name
  std::uint64_t firstSector = 0;
  std::uint64_t sectors = 0;
  std::uint32_t sectorSize = 0;
  bool operator==(const MapSource&) const = default;
};

struct MapfileContents {
  RescueMap map;
  std::optional<MapSource> source;  // absent in maps that other tools wrote
};

// The mapfile: a header of `comments` (each written as "# " + line), the source line, the status line
// and the blocks.
std::string FormatMapfile(const RescueMap& map, const MapSource& source, const std::vector<std::string>& comments);

// Reads a mapfile as ddrescue does: '#' lines and blank lines are comments; the first other line is the
// status line ("pos status [pass]"), each further one a block ("pos size status"); numbers are
// decimal, 0x-hexadecimal or 0-octal. Blocks must follow each other from position 0 without gaps.
// nullopt with `error` ("line N: why") for anything else.
std::optional<MapfileContents> ParseMapfile(const std::string& text, std::string& error);
