// Fuzz target: an arbitrary partition read as FAT12/16/32 (the boot sector's geometry, every copy of the
// FAT, FSInfo). Input: one byte of options (fuzz/fs_allocation_check.h), then the partition's bytes.
#include "fuzz/fs_allocation_check.h"
#include "usedonly/fat_allocation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz_allocation::Partition partition(data, size);
  const FsAllocation a = ReadFatAllocation(partition.Reader(), partition.size);
  fuzz_allocation::Check(a, partition.size);
  return 0;
}
