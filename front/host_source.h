// The services of this machine's own stores and what the front end asks of its files: chosen in CMake,
// one file per platform.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "front/cli_options.h"
#include "front/sources.h"
#include "output/folder_limits.h"
#include "output/output_options.h"
#include "storage/storage_services.h"
#include "toolkit/cstring.h"

// This machine's stores with the --image files and --dest folders of `options`; nullptr with `error`
// when one of them cannot be used. Each distinct notice goes to `notice` once.
std::unique_ptr<StorageServices> MakeHostServices(const CliOptions& options, std::string& error, NoticeSink notice);
// Where the dialog's path "\Folder\name" of this machine's services lies, as this system writes paths.
std::string HostRealPath(const CString& path);
// Fills the output layer's hooks from `services` when they are this machine's; false for other services.
bool AddHostOutputHooks(StorageServices& services, OutputOptions& options);
// What the file system that holds the image path "\Folder\name" of this machine's services can hold.
FolderLimits HostFolderLimits(const std::string& imagePath);
// The bytes the file at the real path `real` takes on its medium; nullopt when that cannot be asked.
std::optional<std::uint64_t> AllocatedBytes(const std::string& real);
