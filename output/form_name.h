// The report's name for the form an image was written in.
#pragma once

#include <string>

// "raw" (every byte in one file), or what is special about the image, joined with '+': "sparse" (zero
// runs may be holes), "compressed" (a zstd stream), "split" (pieces).
std::string FormName(bool holes, bool compressed, bool pieces);
