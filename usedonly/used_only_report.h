// The report's account of a used-only copy, from the layer's result.
#pragma once

#include <string>

#include "output/image_report.h"
#include "usedonly/used_only_services.h"

inline constexpr const char* kUsedOnlyStatement =
    "Not a bit-for-bit copy of the device: blocks that the file systems mark free were not read and are "
    "zeros in the image.";

// `mapFile` is the block map's name in the image's folder (empty when it was not written).
UsedOnlyReport MakeUsedOnlyReport(const UsedOnlyResult& result, const std::string& mapFile);
