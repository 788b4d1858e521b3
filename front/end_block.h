// The lines the command line prints after the dialog's last box: where the image is and what it holds.
#pragma once

#include <string>

#include "output/output_services.h"

// For a finished image: the full path of its file (IMAGE.zst when compressed; the first and last piece),
// size, the SHA-256 of the copied sectors and, where the files hash otherwise, each file's, the rate and
// the report. For an unfinished one: one line saying where its data was kept. Empty when no image was
// created.
std::string EndBlock(const OutputResult& result);
