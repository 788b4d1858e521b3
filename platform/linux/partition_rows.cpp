// Partition rows from the boot record's table, a GUID partition table, or the kernel's primary partitions.
#include "platform/linux/partition_rows.h"

#include "platform/linux/device_names.h"
#include "storage/boot_record.h"

std::vector<HostPartition> PartitionRows(const std::string& device, std::uint32_t bytesPerSector,
                                         const std::optional<std::vector<std::uint8_t>>& sector0,
                                         const std::vector<KernelPartition>& kernel) {
  std::vector<HostPartition> rows;
  // The boot record's table is trusted only when at least 512 bytes were read and bytes 510 and
  // 511 hold 0x55 and 0xAA. Any other sector 0 falls through to the kernel's partitions.
  if (sector0 && sector0->size() >= 512 && (*sector0)[510] == 0x55 && (*sector0)[511] == 0xAA) {
    int used = 0;
    BootEntry entries[kBootEntries];
    for (int i = 0; i < kBootEntries; ++i) {
      entries[i] = ParseBootEntry(sector0->data(), i);
      // `used` ends one past the last entry with a type or a size. With entries 0 and 2 in use,
      // used is 3: the empty entry 1 still gets a row, while entry 3 gets none.
      if (entries[i].type != 0 || entries[i].sectors != 0) used = i + 1;
    }
    for (int i = 0; i < used; ++i) {
      HostPartition p;
      // Rows are named from 1, as the kernel numbers the table's slots.
      p.name = PartitionName(device, static_cast<unsigned>(i + 1));
      p.type = static_cast<std::uint8_t>(entries[i].type);
      p.start = entries[i].start;
      p.sectors = entries[i].sectors;
      rows.push_back(p);
    }
    return rows;
  }
  // Without the table the kernel's numbers stand for its slots; sysfs counts 512-byte units.
  const std::uint64_t per512 = bytesPerSector >= 512 ? bytesPerSector / 512 : 1;
  unsigned highest = 0;
  for (const KernelPartition& k : kernel) {
    // Only numbers 1 to 4 count, so partitions the kernel numbers 5 and above never get a row.
    if (k.number >= 1 && k.number <= 4 && k.number > highest) highest = k.number;
  }
  for (unsigned n = 1; n <= highest; ++n) {
    HostPartition p;
    p.name = PartitionName(device, n);
    for (const KernelPartition& k : kernel) {
      // A number the kernel does not list leaves its row at start 0 and 0 sectors.
      if (k.number == n) {
        p.start = k.start / per512;
        p.sectors = k.size / per512;
      }
    }
    rows.push_back(p);
  }
  return rows;
}

std::vector<HostPartition> GptPartitionRows(const std::string& device, const std::vector<GptRow>& entries) {
  std::vector<HostPartition> rows;
  for (const GptRow& e : entries) {
    HostPartition p;
    // A GPT entry's index counts from 0 and the kernel's name from 1. A gap in the used entries
    // therefore stays a gap in the names.
    p.name = PartitionName(device, e.entry + 1);
    p.gpt = true;
    p.start = e.first;
    p.sectors = e.sectors;
    rows.push_back(p);
  }
  return rows;
}
