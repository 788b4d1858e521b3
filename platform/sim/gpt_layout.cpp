// Writing a GUID partition table: protective boot record, both headers and both entry arrays.
#include "platform/sim/gpt_layout.h"

#include <algorithm>
#include <cstring>

#include "storage/boot_record.h"
#include "storage/crc32.h"
#include "storage/gpt.h"

namespace {
// Writes v little-endian, lowest byte first, as every field of the table is stored; p needs 4
// bytes of room.
void Put32(BYTE* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
void Put64(BYTE* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Size of one partition entry: 128 entries of 128 bytes make a 16384-byte array, which is 32
// sectors of 512 bytes.
constexpr std::uint32_t kEntryBytes = 128;

// Builds one zero-filled header sector; `my` is the header's own sector and `alternate` its
// twin's, so the primary and the backup pass them swapped.
std::vector<BYTE> Header(std::uint64_t my, std::uint64_t alternate, std::uint64_t firstUsable,
                         std::uint64_t lastUsable, std::uint64_t entriesLba, std::uint32_t arrayCrc,
                         DWORD bytesPerSector, bool damage) {
  std::vector<BYTE> h(bytesPerSector, 0);
  std::memcpy(h.data(), "EFI PART", 8);
  Put32(&h[8], 0x00010000);
  Put32(&h[12], kGptHeaderMinBytes);
  Put64(&h[24], my);
  Put64(&h[32], alternate);
  Put64(&h[40], firstUsable);
  Put64(&h[48], lastUsable);
  static constexpr BYTE kDiskGuid[16] = {0x56, 0x4F, 0x52, 0x53, 0x4B, 0x00, 0x00, 0x40,
                                         0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
  std::memcpy(&h[56], kDiskGuid, 16);
  Put64(&h[72], entriesLba);
  Put32(&h[80], kSimGptEntries);
  Put32(&h[84], kEntryBytes);
  Put32(&h[88], arrayCrc);
  // The CRC covers the first kGptHeaderMinBytes bytes while its own field is still zero, so it
  // must be computed after every other field; with damage the stored value is XORed so it no
  // longer matches.
  Put32(&h[16], Crc32(h.data(), kGptHeaderMinBytes) ^ (damage ? 0x5A5A5A5Au : 0u));
  return h;
}
}  // namespace

std::map<std::uint64_t, std::vector<BYTE>> GptSectors(const SimGpt& gpt, DWORD bytesPerSector, std::uint64_t sectors) {
  std::map<std::uint64_t, std::vector<BYTE>> out;
  // Rounds up to whole sectors: 16384 bytes give 32 sectors at 512 bytes and 4 at 4096.
  const std::uint64_t arraySectors = (std::uint64_t{kSimGptEntries} * kEntryBytes + bytesPerSector - 1) / bytesPerSector;
  // Sector 0, two headers and two arrays must fit; otherwise the map is empty and nothing is
  // overlaid on reads.
  if (bytesPerSector < 512 || sectors < 3 + 2 * arraySectors) return out;
  const std::uint64_t last = sectors - 1;

  std::vector<BYTE> mbr(bytesPerSector, 0);
  // The protective entry starts at sector 1 and spans the rest of the store, capped at the largest
  // 32-bit count.
  WriteBootEntry(mbr.data(), 0, {kProtectiveType, 1, static_cast<DWORD>(std::min<std::uint64_t>(last, 0xFFFFFFFFu))});
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  out[0] = mbr;

  // Padded to whole sectors; unused entries stay zero.
  std::vector<BYTE> array(static_cast<std::size_t>(arraySectors * bytesPerSector), 0);
  // Entries past kSimGptEntries are dropped.
  for (std::size_t i = 0; i < gpt.entries.size() && i < kSimGptEntries; ++i) {
    const SimGptEntry& e = gpt.entries[i];
    BYTE* p = &array[i * kEntryBytes];
    std::memcpy(p, e.typeGuid, 16);
    // Derived from the index: entry 0 gets bytes A0..AF, entry 1 gets A1..B0.
    for (int b = 0; b < 16; ++b) p[16 + b] = static_cast<BYTE>(0xA0 + i + b);  // a unique GUID of its own
    Put64(p + 32, e.first);
    // The last sector is inclusive: first 2048 with 100 sectors ends at 2147.
    Put64(p + 40, e.first + e.sectors - 1);
    const std::u16string& name = e.name.str();
    // The name field holds 36 UTF-16 units, low byte first; longer names are cut.
    for (std::size_t c = 0; c < name.size() && c < 36; ++c) {
      p[56 + 2 * c] = static_cast<BYTE>(name[c]);
      p[57 + 2 * c] = static_cast<BYTE>(name[c] >> 8);
    }
  }
  // The CRC covers the entries' bytes only, not any padding after them.
  const std::uint32_t arrayCrc = Crc32(array.data(), std::size_t{kSimGptEntries} * kEntryBytes);
  const std::uint64_t firstUsable = 2 + arraySectors;
  // Usable space ends just before the backup array, which sits right in front of the backup header
  // at `last`.
  const std::uint64_t lastUsable = last - arraySectors - 1;
  out[1] = Header(1, last, firstUsable, lastUsable, 2, arrayCrc, bytesPerSector, gpt.damagePrimary);
  out[last] = Header(last, 1, firstUsable, lastUsable, last - arraySectors, arrayCrc, bytesPerSector, gpt.damageBackup);
  for (std::uint64_t s = 0; s < arraySectors; ++s) {
    const auto from = array.begin() + static_cast<std::ptrdiff_t>(s * bytesPerSector);
    std::vector<BYTE> sector(from, from + bytesPerSector);
    out[2 + s] = sector;
    out[last - arraySectors + s] = sector;
  }
  return out;
}

// `guid` needs 16 bytes; when false is returned it may already be partly written.
bool GuidFromText(std::string_view text, BYTE* guid) {
  if (text.size() != 36) return false;
  // The first three groups are stored with their bytes reversed and the last eight in text order,
  // so "C12A7328-..." puts 28 73 2A C1 in bytes 0..3.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::size_t pos = 0;
  for (int i = 0; i < 16; ++i) {
    // A dash must precede bytes 4, 6, 8 and 10; 32 hex digits plus 4 dashes are exactly the 36
    // characters checked, so pos stays inside the text.
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      if (text[pos++] != '-') return false;
    }
    const int hi = nibble(text[pos]);
    const int lo = nibble(text[pos + 1]);
    if (hi < 0 || lo < 0) return false;
    guid[kOrder[i]] = static_cast<BYTE>(hi << 4 | lo);
    pos += 2;
  }
  return true;
}
