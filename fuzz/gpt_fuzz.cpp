// Fuzz target: an arbitrary disk read as a GUID partition table, headers and entry arrays included.
// Input: one byte of options, then the disk's bytes (whole sectors; at least three). Option bit 0 gives
// the primary header a correct CRC, bit 1 its entry array, bit 2 makes the sectors 4096 bytes, so that
// the fuzzer reaches past the CRC checks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "storage/crc32.h"
#include "storage/gpt_reader.h"

namespace {
void Require(bool condition) {
  if (!condition) __builtin_trap();
}
std::uint32_t Le32(const BYTE* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put32(BYTE* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t options = data[0];
  const DWORD bytesPerSector = (options & 4) ? 4096 : 512;
  const std::uint64_t sectors = (size - 1) / bytesPerSector;
  if (sectors < 3) return 0;
  std::vector<BYTE> disk(data + 1, data + 1 + sectors * bytesPerSector);

  BYTE* header = disk.data() + bytesPerSector;
  if (options & 2) {
    // The array where the header says it is, as far as the disk holds it.
    const std::uint64_t lba = header[72] | header[73] << 8 | std::uint64_t{header[74]} << 16;
    const std::uint64_t bytes = std::uint64_t{Le32(header + 80)} * Le32(header + 84);
    if (lba < sectors && bytes <= (sectors - lba) * bytesPerSector) {
      Put32(header + 88, Crc32(disk.data() + lba * bytesPerSector, static_cast<std::size_t>(bytes)));
    }
  }
  if (options & 1) {
    const std::uint32_t headerSize = std::min<std::uint32_t>(Le32(header + 12), bytesPerSector);
    Put32(header + 16, 0);
    Put32(header + 16, Crc32(header, headerSize));
  }

  const SectorReader read = [&](std::uint64_t lba, std::uint32_t count, BYTE* out) {
    Require(count >= 1 && lba < sectors && count <= sectors - lba);  // never beyond the store
    std::memcpy(out, disk.data() + lba * bytesPerSector, std::size_t{count} * bytesPerSector);
    return true;
  };
  const GptTable table = ReadGpt(read, bytesPerSector, sectors, (options & 8) ? 0xFFFFFFFFu : UINT64_MAX);
  Require(table.status != GptTable::Status::ReadFailed);
  if (table.status == GptTable::Status::Damaged) {
    Require(!table.why.empty());
    return 0;
  }
  // Used entries in table order, each with its own sectors counted.
  std::int64_t lastEntry = -1;
  for (const GptRow& r : table.rows) {
    Require(static_cast<std::int64_t>(r.entry) > lastEntry);
    lastEntry = r.entry;
    Require(r.last >= r.first);
    Require(r.sectors == r.last - r.first + 1);
    Require(r.name.size() <= 36);
    Require(std::any_of(r.typeGuid, r.typeGuid + 16, [](BYTE b) { return b != 0; }));
  }
  return 0;
}
