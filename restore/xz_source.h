// XzSource: an .img.xz decompressed by liblzma on several threads where the file has several blocks (as
// `xz -T` writes them), within a memory limit that keeps a restore small.
#pragma once

#include <memory>
#include <string>

#include "restore/image_source.h"

// Opens `path` for decompression; null with the reason in `why`.
std::unique_ptr<ImageSource> OpenXzImage(const std::string& path, std::string& why);
