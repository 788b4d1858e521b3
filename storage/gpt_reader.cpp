// Reading a GUID partition table: each copy's header, then its entry array.
#include "storage/gpt_reader.h"

namespace {

// Ok ends the search with rows, ReadFailed ends it at once, and Damaged lets ReadGpt try the other
// copy.
enum class Copy { Ok, ReadFailed, Damaged };

// Reads one header sector at `lba`, then the whole entry array in a single read, and parses it
// into `rows`; `why` is set only for Damaged.
Copy ReadCopy(const SectorReader& read, DWORD bytesPerSector, std::uint64_t lba, std::uint64_t lastLba,
              std::uint64_t maxLba, std::vector<GptRow>& rows, std::string& why) {
  if (lba > maxLba) {
    why = "its header at sector " + std::to_string(lba) + " lies beyond sector " + std::to_string(maxLba);
    return Copy::Damaged;
  }
  std::vector<BYTE> sector(bytesPerSector);
  if (!read(lba, 1, sector.data())) return Copy::ReadFailed;
  GptHeader header;
  if (!ParseGptHeader(sector.data(), bytesPerSector, lba, lastLba, header, why)) return Copy::Damaged;
  const std::uint64_t count = header.ArraySectors(bytesPerSector);
  // An empty array needs no read; the header alone is parsed.
  if (count == 0) return ParseGptEntries(header, nullptr, 0, rows, why) ? Copy::Ok : Copy::Damaged;
  // Bounds the array's last sector, e.g. entriesLba 2 and count 32 end at sector 33, which is
  // Damaged when maxLba is 20.
  if (header.entriesLba + count - 1 > maxLba) {
    why = "its entry array lies beyond sector " + std::to_string(maxLba);
    return Copy::Damaged;
  }
  std::vector<BYTE> array(static_cast<std::size_t>(count * bytesPerSector));
  if (!read(header.entriesLba, static_cast<std::uint32_t>(count), array.data())) return Copy::ReadFailed;
  return ParseGptEntries(header, array.data(), array.size(), rows, why) ? Copy::Ok : Copy::Damaged;
}

}  // namespace

GptTable ReadGpt(const SectorReader& read, DWORD bytesPerSector, std::uint64_t sectors, std::uint64_t maxLba) {
  GptTable table;
  // A GPT needs sector 0 for the protective entry, sector 1 for the primary header and a separate
  // last sector for the backup.
  if (sectors < 3 || bytesPerSector < kGptHeaderMinBytes) {
    table.why = "the store is too small for a GPT";
    return table;
  }
  const std::uint64_t last = sectors - 1;
  const std::uint64_t headers[2] = {1, last};  // the primary copy, then the backup
  std::string why[2];
  for (int copy = 0; copy < 2; ++copy) {
    switch (ReadCopy(read, bytesPerSector, headers[copy], last, maxLba, table.rows, why[copy])) {
      case Copy::Ok:
        table.status = GptTable::Status::Ok;
        table.fromBackup = copy == 1;
        return table;
      case Copy::ReadFailed:
        table.status = GptTable::Status::ReadFailed;
        return table;
      case Copy::Damaged:
        break;
    }
  }
  table.status = GptTable::Status::Damaged;
  // Reached only when both copies are Damaged, so both reasons are set.
  table.why = "primary: " + why[0] + "\nbackup: " + why[1];
  return table;
}
