// Building the chain of stages for an image's form.
#include "output/compact_chain.h"

#include <algorithm>
#include <limits>

#include "output/gather_stage.h"
#include "output/zstd_stage.h"

namespace {

// Writes from 64 KiB up reach the medium as they come: only blocks smaller than that are gathered.
constexpr std::size_t kSmallWrite = 64 * 1024;

}  // namespace

CString ImageNameFor(const CString& dialogName, const OutputForm& form) {
  return form.zstdLevel > 0 ? dialogName + u".zst" : dialogName;
}

ImageFileOptions FileOptionsFor(const OutputForm& form, const FolderLimits& limits) {
  ImageFileOptions o;
  o.holes = form.sparse && limits.holes;
  const bool limited = limits.maxFileBytes != std::numeric_limits<std::uint64_t>::max();
  if (form.splitBytes != 0) {
    o.pieceBytes = std::min(form.splitBytes, limits.maxFileBytes);
    o.alwaysPieces = true;
  } else if (limited) {
    o.pieceBytes = limits.maxFileBytes;
  }
  return o;
}

std::uint64_t ImageBytesBound(std::uint64_t rangeBytes, const OutputForm& form) {
  if (form.zstdLevel <= 0 || rangeBytes == 0) return rangeBytes;
  // libzstd's own bound (ZSTD_COMPRESSBOUND) is the bytes and 1/256 of them, and less than 128 KiB more;
  // the stream's frame header and checksum are a few bytes.
  return rangeBytes + (rangeBytes >> 8) + (128 << 10) + 64;
}

CompactChain MakeCompactChain(StorageServices& services, HANDLE file, const CString& partName,
                              const CString& finalName, const OutputForm& form, std::uint64_t rangeBytes) {
  const FolderLimits limits = form.limits ? form.limits(finalName.ToUtf8()) : FolderLimits{};
  ImageFileOptions options = FileOptionsFor(form, limits);
  options.pieceDigits = PieceDigits(ImageBytesBound(rangeBytes, form), options.pieceBytes);
  auto last = std::make_unique<ImageFileStage>(services, file, partName, finalName, options);
  CompactChain chain;
  chain.file = last.get();
  std::unique_ptr<OutputStage> head = std::move(last);
  if (form.zstdLevel > 0) head = std::make_unique<ZstdStage>(std::move(head), form.zstdLevel, form.zstdWorkers);
  if (form.gatherBytes > 0) head = std::make_unique<GatherStage>(std::move(head), form.gatherBytes, kSmallWrite);
  chain.head = std::move(head);
  return chain;
}
