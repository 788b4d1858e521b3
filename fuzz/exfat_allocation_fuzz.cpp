// Fuzz target: an arbitrary partition read as exFAT (the boot sector, the root directory along its chain,
// the allocation bitmap along its own). Input: one byte of options (fuzz/fs_allocation_check.h), then the
// partition's bytes.
#include "fuzz/fs_allocation_check.h"
#include "usedonly/exfat_allocation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz_allocation::Partition partition(data, size);
  const FsAllocation a = ReadExfatAllocation(partition.Reader(), partition.size);
  fuzz_allocation::Check(a, partition.size);
  return 0;
}
