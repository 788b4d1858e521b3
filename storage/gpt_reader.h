// Reading a GUID partition table through any sector reader: the primary copy, else the backup.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/gpt.h"

// Reads `count` sectors from sector `lba` into `out`; false when the read failed.
using SectorReader = std::function<bool(std::uint64_t lba, std::uint32_t count, BYTE* out)>;

struct GptTable {
  enum class Status { Ok, ReadFailed, Damaged };
  Status status = Status::Damaged;
  std::vector<GptRow> rows;  // Ok: the used entries in table order
  bool fromBackup = false;   // Ok: the primary copy was damaged, the rows come from the backup
  std::string why;           // Damaged: what is wrong with each copy
};

// The table of a store of `sectors` sectors of `bytesPerSector` bytes whose sector 0 holds a protective
// entry: the header at sector 1 and its entry array; when either is damaged, the backup header at the
// last sector and its array. A copy whose sectors lie beyond `maxLba` counts as damaged (the reader cannot
// reach them). A failed read ends the search at once with ReadFailed.
GptTable ReadGpt(const SectorReader& read, DWORD bytesPerSector, std::uint64_t sectors, std::uint64_t maxLba);
