// OutputForm: the form the output layer gives an image: holes for zeros, compression, pieces, gathered writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output/folder_limits.h"

struct OutputForm {
  bool sparse = true;                  // zero runs become holes where the folder's file system keeps them
  int zstdLevel = 0;                   // above 0: the image is IMAGE.zst, compressed at this level
  int zstdWorkers = 0;                 // libzstd's worker threads (0: it compresses in the copy's thread)
  std::uint64_t splitBytes = 0;        // above 0: pieces of at most this many bytes, even for a small image
  std::size_t gatherBytes = 8 << 20;   // writes under 64 KiB are gathered into writes of this many bytes
  FolderLimitsProbe limits;            // the limits of the image's folder (none: no limits, holes kept)
};
