// GUID partition tables: parsing and checking the header and the entry array.
#include "storage/gpt.h"

#include <cstring>

#include "storage/boot_record.h"
#include "storage/crc32.h"

namespace {
// Least significant byte first, the same as ReadLe32 in the boot-record code.
std::uint32_t Le32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// The low 32 bits come from p and the high 32 bits from p + 4.
std::uint64_t Le64(const BYTE* p) { return Le32(p) | std::uint64_t{Le32(p + 4)} << 32; }
}  // namespace

// Looks at the type byte of all four entries, not only the first, and reports true for any of them
// that is 0xEE.
bool HasProtectiveEntry(const BYTE* sector0) {
  for (int i = 0; i < kBootEntries; ++i) {
    if (ParseBootEntry(sector0, i).type == kProtectiveType) return true;
  }
  return false;
}

// The checks run in order; the first failure sets why and returns false, leaving `header`
// untouched.
bool ParseGptHeader(const BYTE* sector, DWORD bytesPerSector, std::uint64_t lba, std::uint64_t lastLba,
                    GptHeader& header, std::string& why) {
  if (std::memcmp(sector, "EFI PART", 8) != 0) {
    why = "no GPT signature";
    return false;
  }
  const std::uint32_t size = Le32(sector + 12);
  // The header size, read at offset 12, must be at least 92 and fit in the sector read, so that
  // the CRC covers only bytes actually present.
  if (size < kGptHeaderMinBytes || size > bytesPerSector) {
    why = "header size " + std::to_string(size) + " is out of range";
    return false;
  }
  // The stored CRC at offset 16 was computed with that field zeroed, so it is checked over a copy
  // with those four bytes cleared; `sector` is left as read.
  std::vector<BYTE> copy(sector, sector + size);
  std::memset(copy.data() + 16, 0, 4);
  if (Crc32(copy.data(), copy.size()) != Le32(sector + 16)) {
    why = "header CRC mismatch";
    return false;
  }
  GptHeader h;
  h.myLba = Le64(sector + 24);
  h.alternateLba = Le64(sector + 32);
  h.firstUsableLba = Le64(sector + 40);
  h.lastUsableLba = Le64(sector + 48);
  h.entriesLba = Le64(sector + 72);
  h.entryCount = Le32(sector + 80);
  h.entrySize = Le32(sector + 84);
  h.entriesCrc = Le32(sector + 88);
  // A header read from a sector other than the one it names as its own is refused.
  if (h.myLba != lba) {
    why = "header names sector " + std::to_string(h.myLba) + " as its own, not " + std::to_string(lba);
    return false;
  }
  // An entry size of 256 gives 256/128 = 2, and 2 & 1 = 0, so it passes; 384 gives 3, and 3 & 2 =
  // 2, so it fails; 100 fails the first test.
  if (h.entrySize < kGptEntryMinBytes || h.entrySize % kGptEntryMinBytes != 0 ||
      ((h.entrySize / kGptEntryMinBytes) & (h.entrySize / kGptEntryMinBytes - 1)) != 0) {
    why = "entry size " + std::to_string(h.entrySize) + " is not 128 times a power of two";
    return false;
  }
  // ArrayBytes multiplies in 64 bits, so a large entry count times the entry size cannot wrap
  // before this limit is compared.
  if (h.ArrayBytes() > kGptMaxArrayBytes) {
    why = "entry array of " + std::to_string(h.ArrayBytes()) + " bytes is too large";
    return false;
  }
  const std::uint64_t arraySectors = h.ArraySectors(bytesPerSector);
  // The array starts at sector 2 or later, and the subtraction runs only after entriesLba <=
  // lastLba holds, so it cannot wrap. With lastLba 1000, entriesLba 990 and 32 array sectors, only
  // 11 sectors remain, and the check fails.
  const bool onStore = h.entriesLba >= 2 && h.entriesLba <= lastLba && arraySectors <= lastLba - h.entriesLba + 1;
  // The header's own sector must not fall inside the array's sectors.
  const bool apart = lba < h.entriesLba || lba >= h.entriesLba + arraySectors;
  if (!onStore || !apart) {
    why = "entry array at sector " + std::to_string(h.entriesLba) + " lies outside the store or on the header";
    return false;
  }
  header = h;
  return true;
}

// `rows` is assigned only on success, so a failure leaves the caller's vector as it was.
bool ParseGptEntries(const GptHeader& header, const BYTE* array, std::size_t size, std::vector<GptRow>& rows,
                     std::string& why) {
  if (size < header.ArrayBytes()) {
    why = "entry array is short";
    return false;
  }
  // The CRC covers exactly the header's array bytes, even when `size` is larger.
  if (Crc32(array, static_cast<std::size_t>(header.ArrayBytes())) != header.entriesCrc) {
    why = "entry array CRC mismatch";
    return false;
  }
  static constexpr BYTE kUnused[16] = {};
  std::vector<GptRow> found;
  for (std::uint32_t i = 0; i < header.entryCount; ++i) {
    const BYTE* e = array + std::size_t{i} * header.entrySize;
    // A type GUID of sixteen zero bytes marks an unused entry; it is skipped without its sectors
    // being checked.
    if (std::memcmp(e, kUnused, 16) == 0) continue;
    const std::uint64_t first = Le64(e + 32);
    const std::uint64_t last = Le64(e + 40);
    if (last < first) {
      why = "entry " + std::to_string(i + 1) + " ends before it starts";
      return false;
    }
    GptRow row;
    row.entry = i;
    row.first = first;
    row.last = last;
    // A one-sector entry has first equal to last and gives 1; this wraps to 0 only for first 0 and
    // last at the 64-bit maximum.
    row.sectors = last - first + 1;
    std::memcpy(row.typeGuid, e, 16);
    // The name starts at byte 56: 36 UTF-16 little-endian units that end at the first zero unit or
    // at the 36th unit, all within the 128-byte minimum entry.
    for (int c = 0; c < 36; ++c) {
      const char16_t unit = static_cast<char16_t>(e[56 + 2 * c] | e[57 + 2 * c] << 8);
      if (unit == 0) break;
      row.name.push_back(unit);
    }
    found.push_back(std::move(row));
  }
  rows = std::move(found);
  return true;
}

// Produces 36 uppercase characters. kOrder reverses the first three fields, so stored bytes 28 73
// 2A C1 begin the text "C12A7328".
std::string GuidText(const BYTE* g) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Byte order of the text: the first three fields reversed, the last two as stored.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[g[kOrder[i]] >> 4];
    text += kHex[g[kOrder[i]] & 0xF];
  }
  return text;
}

// Compares the GUID's full uppercase text with each known entry. A GUID not in the list gives
// empty text, which ReadGptRows replaces with the GUID's own text.
std::string GptTypeName(const BYTE* typeGuid) {
  static constexpr struct {
    const char* guid;
    const char* name;
  } kNames[] = {
      {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI System"},
      {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
      {"024DEE41-33E7-11D3-9D69-0008C781F39F", "MBR partition scheme"},
      {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
      {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
      {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery environment"},
      {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
      {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
      {"44479540-F297-41B2-9AF7-D131D5F0458A", "Linux root (x86)"},
      {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux root (x86-64)"},
      {"69DAD710-2CE4-4E3C-B16C-21A1D49ABED3", "Linux root (ARM)"},
      {"B921B045-1DF0-41C3-AF44-4C6F280D3FAE", "Linux root (ARM-64)"},
      {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux home"},
      {"BC13C2FF-59E6-4262-A352-B275FD6F7172", "Linux extended boot"},
      {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
      {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
      {"8DA63339-0007-60C0-C436-083AC8230908", "Linux reserved"},
      {"FE3A2A5D-4F32-41A7-B725-ACCC3285A309", "ChromeOS kernel"},
      {"3CB8E202-3B7E-47DD-8A3C-7FF2A13CFCEC", "ChromeOS root fs"},
      {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS/HFS+"},
      {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS"},
      {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD data"},
  };
  const std::string text = GuidText(typeGuid);
  for (const auto& n : kNames) {
    if (text == n.guid) return n.name;
  }
  return {};
}
