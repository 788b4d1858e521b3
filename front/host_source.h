// The services of this machine's own stores: chosen in CMake, one file per platform.
#pragma once

#include <memory>
#include <string>

#include "front/cli_options.h"
#include "front/sources.h"
#include "storage/storage_services.h"

// This machine's stores with the --image files and --dest folders of `options`; nullptr with `error`
// when one of them cannot be used. Each distinct notice goes to `notice` once.
std::unique_ptr<StorageServices> MakeHostServices(const CliOptions& options, std::string& error, NoticeSink notice);
