// The sectors of a GUID partition table, written for simulated stores and test images.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records.h"
#include "toolkit/cstring.h"

struct SimGptEntry {
  CString name;  // up to 36 UTF-16 units are stored
  BYTE typeGuid[16] = {};
  std::uint64_t first = 0;
  std::uint64_t sectors = 1;  // the entry's last sector is first + sectors - 1
};

struct SimGpt {
  std::vector<SimGptEntry> entries;  // entry i of the array, 128 at most
  bool damagePrimary = false;        // the primary header's CRC no longer matches
  bool damageBackup = false;         // the backup header's CRC no longer matches
};

inline constexpr std::uint32_t kSimGptEntries = 128;

// The sectors that the table takes on a store of `sectors` sectors of `bytesPerSector` bytes (512 or
// more): sector 0 with the protective entry and the signature, the primary header at 1 and its 128-entry
// array behind it, the backup array in front of the backup header at the last sector. Every CRC is right
// unless a copy is to be damaged.
std::map<std::uint64_t, std::vector<BYTE>> GptSectors(const SimGpt& gpt, DWORD bytesPerSector, std::uint64_t sectors);

// The 16 bytes of a GUID written as "C12A7328-F81F-11D2-BA4B-00A0C93EC93B" (either case); false when the
// text is not of that form.
bool GuidFromText(std::string_view text, BYTE* guid);
