// The chain of stages an image goes through for its form: gathered writes, zstd, and the file stage
// that leaves holes and cuts pieces.
#pragma once

#include <cstdint>
#include <memory>

#include "output/image_file_stage.h"
#include "output/output_form.h"

// The name the image gets for its form: IMAGE, or IMAGE.zst when compressed.
CString ImageNameFor(const CString& dialogName, const OutputForm& form);

// What the file stage is told for the folder's file system: holes only where it keeps them, pieces where
// --split asks for them or where one file cannot hold the image (a --split larger than that is cut to it).
ImageFileOptions FileOptionsFor(const OutputForm& form, const FolderLimits& limits);

struct CompactChain {
  std::unique_ptr<OutputStage> head;  // where the image's bytes go in
  ImageFileStage* file = nullptr;     // the last stage, owned by the chain
};

// The chain for `file`, the open `partName` of the image `finalName` of a range of `rangeBytes` (0: not
// known), whose pieces, if it is cut, are numbered in as many digits as the most it can make need.
CompactChain MakeCompactChain(StorageServices& services, HANDLE file, const CString& partName,
                              const CString& finalName, const OutputForm& form, std::uint64_t rangeBytes = 0);

// The most bytes an image of a range of `rangeBytes` takes in `form`: a zstd stream of bytes that do not
// compress is a little longer than they are.
std::uint64_t ImageBytesBound(std::uint64_t rangeBytes, const OutputForm& form);
