// ArchiveSource: an image as people download it, compressed (.img.xz, .img.gz, .img.bz2) or the one image
// in a .zip, decompressed by libarchive as it is read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "restore/image_source.h"

// True when `path` names a form ArchiveSource reads (by its last extension).
bool IsArchiveImage(const std::string& path);

// Opens `path` and finds its image (for a .zip: its one file; more than one is refused); null with the
// reason in `why`. `bytes` receives the image's size where the archive says it, else kUnknownSize.
std::unique_ptr<ImageSource> OpenArchiveImage(const std::string& path, std::uint64_t& bytes, std::string& why);
