// The store plan: the partition table, each partition's file system, the runs to skip.
#include "usedonly/store_plan.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "storage/boot_record.h"
#include "storage/gpt_reader.h"
#include "usedonly/exfat_allocation.h"
#include "usedonly/ext_allocation.h"
#include "usedonly/fat_allocation.h"
#include "usedonly/ntfs_allocation.h"
#include "usedonly/read_plan.h"

namespace {

// Both the store's head and each partition's head are read at this size. Anything shorter gets no
// plan or no file system.
constexpr std::size_t kHeadBytes = 4096;

// These are the boot record's extended-container types. Their entries are left out, so the
// container and whatever it holds are read whole.
bool IsExtended(DWORD type) { return type == 0x05 || type == 0x0F || type == 0x85; }

bool KnownFileSystem(const std::vector<std::uint8_t>& head) {
  return LooksLikeNtfs(head.data()) || LooksLikeExfat(head.data()) || LooksLikeFat(head.data()) ||
         LooksLikeExt(head.data());
}

}  // namespace

// This is a function-try-block, so a throw from any reader below becomes an "unknown" result with
// a reason. The detectors are tried in this fixed order, and the first match decides. A partition
// too short or unreadable gets a default FsAllocation.
FsAllocation ReadAllocation(const PartitionReader& read, std::uint64_t bytes) try {
  std::vector<std::uint8_t> head(kHeadBytes);
  if (bytes < kHeadBytes || !read(0, head.size(), head.data())) return {};
  if (LooksLikeNtfs(head.data())) return ReadNtfsAllocation(read, bytes);
  if (LooksLikeExfat(head.data())) return ReadExfatAllocation(read, bytes);
  if (LooksLikeFat(head.data())) return ReadFatAllocation(read, bytes);
  if (LooksLikeExt(head.data())) return ReadExtAllocation(read, bytes);
  return {};
} catch (const std::exception& e) {
  // Structures that ask for more memory than there is: the partition is read whole.
  FsAllocation a;
  a.fileSystem = "unknown";
  a.wholeReason = std::string("its structures could not be read: ") + e.what();
  return a;
}

StorePlan BuildStorePlan(const StoreReader& read, std::uint32_t sectorSize, std::uint64_t sectors) {
  StorePlan plan;
  plan.sectorSize = sectorSize;
  plan.sectors = sectors;
  plan.table = "unknown";
  // Pages of 4 KiB are skipped whole: sectors must tile them.
  if (sectorSize < 512 || sectorSize > kPlanPageBytes || kPlanPageBytes % sectorSize != 0) {
    plan.note = "sectors of " + std::to_string(sectorSize) + " bytes";
    return plan;
  }
  const std::uint64_t storeBytes = sectors * sectorSize;
  std::vector<std::uint8_t> head(kHeadBytes);
  if (storeBytes < kHeadBytes || !read(0, head.size(), head.data())) {
    plan.note = "the store's first sectors cannot be read";
    return plan;
  }
  std::vector<PlannedPartition> parts;
  // The file system is checked before the boot signature, because a FAT or exFAT boot sector also
  // ends in 0x55 0xAA (the tests below set or clear it at 510).
  if (KnownFileSystem(head)) {
    plan.table = "none";
    parts.push_back({0, sectors, {}, {}});
  } else if (head[510] == 0x55 && head[511] == 0xAA) {
    plan.table = "mbr";
    bool protective = false;
    // A protective entry in any slot makes the whole table GPT, even when other slots are filled.
    for (int i = 0; i < kBootEntries; ++i) {
      const BootEntry e = ParseBootEntry(head.data(), i);
      if (e.type == 0xEE) protective = true;
    }
    if (protective) {
      plan.table = "gpt";
      // Adapts the byte reader to sector addressing so the GPT reader gets `count` whole sectors
      // at `lba`.
      const SectorReader sectorsOf = [&](std::uint64_t lba, std::uint32_t count, BYTE* out) {
        return read(lba * sectorSize, std::size_t{count} * sectorSize, out);
      };
      const GptTable gpt = ReadGpt(sectorsOf, sectorSize, sectors, sectors - 1);
      if (gpt.status != GptTable::Status::Ok) {
        plan.note = "the GUID partition table cannot be read";
        return plan;
      }
      for (const GptRow& row : gpt.rows) parts.push_back({row.first, row.sectors, {}, {}});
    } else {
      for (int i = 0; i < kBootEntries; ++i) {
        const BootEntry e = ParseBootEntry(head.data(), i);
        // Empty slots and extended containers are skipped. Partitions inside an extended container
        // are not followed, so they stay read whole.
        if (e.type != 0 && e.sectors != 0 && !IsExtended(e.type)) parts.push_back({e.start, e.sectors, {}, {}});
      }
    }
  } else {
    plan.note = "no partition table and no known file system";
    return plan;
  }
  // A sector two partitions claim could be free in one and used in the other.
  std::vector<PlannedPartition> byStart = parts;
  // Only this sorted copy is used for the checks; `parts`, and what the plan reports, keep the
  // table's order.
  std::sort(byStart.begin(), byStart.end(),
            [](const PlannedPartition& a, const PlannedPartition& b) { return a.firstSector < b.firstSector; });
  for (std::size_t i = 0; i < byStart.size(); ++i) {
    // The test is written so it cannot overflow. In a 1000-sector store, a 200-sector partition at
    // 900 fails because 900 > 1000 - 200.
    if (byStart[i].sectors > sectors || byStart[i].firstSector > sectors - byStart[i].sectors) {
      plan.note = "a partition leaves the store";
      // The partitions are reported with no allocation and no skips, so the whole store is read.
      plan.partitions = parts;
      return plan;
    }
    // Partitions sorted by start overlap only if one runs past the next one's start. Each pair of
    // neighbours is checked.
    if (i > 0 && byStart[i - 1].firstSector + byStart[i - 1].sectors > byStart[i].firstSector) {
      plan.note = "partitions overlap";
      plan.partitions = parts;
      return plan;
    }
  }
  for (PlannedPartition& p : parts) {
    const std::uint64_t start = p.firstSector * sectorSize;
    // Offsets given to the file-system reader are relative to the partition. The lambda holds
    // `start` by reference and is only used during this iteration.
    const PartitionReader inPartition = [&](std::uint64_t offset, std::size_t length, void* out) {
      return read(start + offset, length, out);
    };
    p.allocation = ReadAllocation(inPartition, p.sectors * sectorSize);
    if (p.allocation.wholeReason.empty()) {
      // Never past the partition, whatever its structures say.
      for (const ByteRange& r : SkipRuns(p.allocation.freeRanges, start)) {
        // A skip is kept only if it lies wholly inside the partition's bytes.
        if (r.offset >= start && r.offset + r.length <= start + p.sectors * sectorSize) p.skips.push_back(r);
      }
    }
    plan.skips.insert(plan.skips.end(), p.skips.begin(), p.skips.end());
  }
  // The partitions have been checked not to overlap, so sorting the joined skips by offset gives
  // the sorted, non-overlapping list that SplitRequest needs.
  std::sort(plan.skips.begin(), plan.skips.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
  plan.partitions = std::move(parts);
  return plan;
}
