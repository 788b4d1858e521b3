// The report's account of a used-only copy: the plan's partitions cut to the image's range.
#include "usedonly/used_only_report.h"

#include <algorithm>

#include "usedonly/read_plan.h"

UsedOnlyReport MakeUsedOnlyReport(const UsedOnlyResult& result, const std::string& mapFile) {
  UsedOnlyReport report;
  report.statement = kUsedOnlyStatement;
  report.blockMap = mapFile;
  report.table = result.plan.table;
  report.note = result.plan.note;
  report.readBytes = result.readBytes;
  report.skippedBytes = result.skippedBytes;
  const std::uint64_t ss = result.plan.sectorSize;
  const std::uint64_t begin = result.firstSector * ss;
  // The image covers imageBytes bytes starting at its first sector.
  const std::uint64_t end = begin + result.imageBytes;
  for (const PlannedPartition& p : result.plan.partitions) {
    // Each partition is clipped to the image, and only the overlapping bytes are counted.
    const std::uint64_t from = std::max(begin, p.firstSector * ss);
    const std::uint64_t to = std::min(end, (p.firstSector + p.sectors) * ss);
    if (to <= from) continue;  // not in this image
    UsedOnlyPartitionReport r;
    r.firstSector = p.firstSector;
    r.sectorCount = p.sectors;
    const FsAllocation& a = p.allocation;
    r.fileSystem = a.fileSystem;
    // With no file system recognised, the allocation source is left blank.
    r.allocationSource = a.fileSystem.empty() ? std::string() : a.source;
    r.blockSize = a.blockSize;
    r.wholeReason = a.wholeReason;
    // Used bytes are given only when the allocation is known and the partition was not read whole.
    // For example, 1000 blocks with 800 free at 4096 bytes each gives 819200.
    if (!a.fileSystem.empty() && a.wholeReason.empty()) {
      r.usedBytes = (a.blocks - a.freeBlocks) * a.blockSize;
      r.bitmapFreeBlocks = a.freeBlocks;
    }
    r.summaryFreeBlocks = a.summaryFreeBlocks;
    r.skippedBytes = SkippedBytes(p.skips, from, to - from);
    // For example, a clipped span of 10 MiB with 3 MiB skipped gives 7 MiB read.
    r.readBytes = to - from - r.skippedBytes;
    report.partitions.push_back(r);
  }
  return report;
}
