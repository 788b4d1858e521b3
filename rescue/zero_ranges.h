// The sectors a rescue filled with zeros, as the map beside an image (IMAGE.map) records them.
#pragma once

#include <string>
#include <vector>

#include "rescue/rescue_map.h"

// The unreadable ('-') blocks of IMAGE.map, positions in bytes from the image's start; empty when
// there is no map, or no such block. `error` is set when a map is there but cannot be read.
std::vector<MapBlock> ZeroFilledRanges(const std::string& imagePath, std::string& error);
