// GUID partition tables: the protective entry of sector 0, the header and the entry array, each checked
// against its CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/records.h"

inline constexpr DWORD kProtectiveType = 0xEE;
inline constexpr std::uint32_t kGptHeaderMinBytes = 92;
inline constexpr std::uint32_t kGptEntryMinBytes = 128;
// The largest entry array read: far above the usual 128 entries of 128 bytes (16 KiB).
inline constexpr std::uint64_t kGptMaxArrayBytes = 1u << 20;

// True when one of the four boot-record entries of `sector0` (512 bytes or more) has type 0xEE.
bool HasProtectiveEntry(const BYTE* sector0);

struct GptHeader {
  std::uint64_t myLba = 0;
  std::uint64_t alternateLba = 0;
  std::uint64_t firstUsableLba = 0;
  std::uint64_t lastUsableLba = 0;
  std::uint64_t entriesLba = 0;
  std::uint32_t entryCount = 0;
  std::uint32_t entrySize = 0;
  std::uint32_t entriesCrc = 0;

  std::uint64_t ArrayBytes() const { return std::uint64_t{entryCount} * entrySize; }
  // Sectors the entry array takes, the last one partly used.
  std::uint64_t ArraySectors(DWORD bytesPerSector) const {
    return (ArrayBytes() + bytesPerSector - 1) / bytesPerSector;
  }
};

// The header in `sector` (`bytesPerSector` bytes), which was read from sector `lba` of a store whose last
// sector is `lastLba`. Checks the signature "EFI PART", the header size and CRC, that the header names its
// own sector, the entry size (128 times a power of two), the array's size (kGptMaxArrayBytes at most) and
// that the array lies on the store apart from the header. False with the reason in `why` otherwise.
bool ParseGptHeader(const BYTE* sector, DWORD bytesPerSector, std::uint64_t lba, std::uint64_t lastLba,
                    GptHeader& header, std::string& why);

// One used entry (a type GUID other than zero) of the array.
struct GptRow {
  std::uint32_t entry = 0;  // its index in the array, from 0 (the kernel names it entry + 1)
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t sectors = 0;  // last - first + 1 (0 only for an entry over all 2^64 sectors)
  BYTE typeGuid[16] = {};
  std::u16string name;  // up to 36 UTF-16 units, up to the first zero
};

// The used entries of the array `array` (`size` bytes, at least the header's array bytes), in table order.
// False with the reason in `why` when the array's CRC differs from the header's, or an entry ends before it
// starts.
bool ParseGptEntries(const GptHeader& header, const BYTE* array, std::size_t size, std::vector<GptRow>& rows,
                     std::string& why);

// Writes a GUID in its text form, "C12A7328-F81F-11D2-BA4B-00A0C93EC93B" (the first three fields are
// stored little-endian).
std::string GuidText(const BYTE* guid);

// The well-known name of a partition type GUID ("EFI System", "Linux filesystem"), or empty.
std::string GptTypeName(const BYTE* typeGuid);
