// The image a restore reads, in any form: what `verify` reads (plain, pieces, .zst, .zst pieces) through
// ImageStream, and downloaded forms (.img.xz, .img.gz, .img.bz2, .zip) through libarchive; with what its
// report, checksum file and block map beside it promise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "restore/image_source.h"
#include "restore/restore_plan.h"

struct RestoreImage {
  std::string path;
  std::vector<std::string> files;  // the files the image is read from
  std::string form;                // "raw", "zstd", "pieces", "xz", "gzip", "bzip2", "zip"
  std::uint64_t bytes;             // the image's size where it is known before reading, else kUnknownSize
  std::uint64_t reportBytes;       // what the report says, else kUnknownSize
  std::string sha256;              // what the report or checksum file says, else empty
  std::string promisedBy;          // the file that promises them
  std::optional<BlockMap> map;     // IMAGE.bmap
  std::string mapFile;
  ImageOpener open;
};

// Finds the image's files and what lies beside it; false with the reason in `why` (no such image, a block
// map or report that cannot be read, sizes that disagree).
bool FindRestoreImage(const std::string& path, RestoreImage& image, std::string& why);
