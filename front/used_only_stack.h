// The used-only layer as the front end stacks it: above the output layer, with its map and its report.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "front/terminal_progress.h"
#include "output/output_services.h"
#include "storage/storage_services.h"

// The layer over `output`, which it tells what it read and left out for the report. Null, with the
// reason in `error`, where this build cannot read file systems' allocation.
// `prefetch` gives the services of the layer's reading thread (none: it reads each block when asked).
std::unique_ptr<StorageServices> MakeUsedOnlyLayer(OutputServices& output, std::string& error,
                                                   std::function<std::unique_ptr<StorageServices>()> prefetch = {});

// What the layer made by MakeUsedOnlyLayer has read and has still to read, for the time left on the
// progress line.
ReadAccountSource UsedOnlyReadAccount(StorageServices& layer);

// The line the command line prints after a used-only dump: what was read, what was left out, and that the
// image is not a bit-for-bit copy of the device; empty when the image's report has no used-only account.
std::string UsedOnlyLine(const OutputResult& result);
