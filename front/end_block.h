// The lines the command line prints after the dialog's last box: where the image is and what it holds.
#pragma once

#include <string>

#include "output/output_services.h"

// For a finished image: its full path, size, SHA-256, rate and report. For an unfinished one: one line
// saying where its data was kept. Empty when no image was created.
std::string EndBlock(const OutputResult& result);
