// GUID partition tables: CRC-32, the header and entry checks, and the choice between the two copies.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/sim/gpt_layout.h"
#include "storage/crc32.h"
#include "storage/gpt_reader.h"

namespace {

// Stores v little-endian, low byte first: Put32(p, 0x11223344) writes 44 33 22 11. Put64 below
// does the same over eight bytes.
void Put32(BYTE* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
void Put64(BYTE* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
// Reads four bytes little-endian. The top byte is widened to 32 bits before its shift of 24, so a
// byte of 0x80 or more is not shifted into the sign bit of int.
std::uint32_t Get32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }

// Recomputes a header's CRC after a test changed a field, so that only the field is wrong.
void Reseal(std::vector<BYTE>& header) {
  // Offset 12 holds the header size the CRC covers. The min keeps a size larger than the buffer,
  // such as 513 in a 512-byte sector, from reading past its end.
  const std::uint32_t size = Get32(&header[12]);
  // The CRC field at offset 16 is zeroed before summing, because the header CRC is computed with
  // that field as zero.
  Put32(&header[16], 0);
  Put32(&header[16], Crc32(header.data(), std::min<std::size_t>(size, header.size())));
}

// A type text that does not parse fails the running test with that text, instead of returning an
// error.
SimGptEntry Entry(const char* type, std::uint64_t first, std::uint64_t sectors, const char16_t* name = u"") {
  SimGptEntry e;
  e.name = name;
  EXPECT_TRUE(GuidFromText(type, e.typeGuid)) << type;
  e.first = first;
  e.sectors = sectors;
  return e;
}

constexpr const char* kLinux = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
constexpr const char* kEfi = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";

// A disk held in memory: the table's sectors, zeros elsewhere; reads beyond the end, or of the sectors in
// `unreadable`, fail.
struct MemoryDisk {
  DWORD bytesPerSector = 512;
  std::uint64_t sectors = 0;
  // Sector number to its bytes. A sector missing from the map reads as zeros, so erasing a key
  // acts as an erased sector. Each stored vector must hold at least bytesPerSector bytes, since
  // that many are copied from it.
  std::map<std::uint64_t, std::vector<BYTE>> content;
  std::vector<std::uint64_t> unreadable;
  // Counts calls of the reader, not sectors: one read of 32 sectors adds one.
  int reads = 0;

  SectorReader Reader() {
    return [this](std::uint64_t lba, std::uint32_t count, BYTE* out) {
      ++reads;
      // A read running past the last sector fails as a whole, before anything is copied.
      if (lba + count > sectors) return false;
      for (std::uint32_t i = 0; i < count; ++i) {
        // An unreadable sector fails the read after the sectors before it were already written to
        // out.
        if (std::find(unreadable.begin(), unreadable.end(), lba + i) != unreadable.end()) return false;
        const auto it = content.find(lba + i);
        if (it == content.end()) {
          std::memset(out + std::size_t{i} * bytesPerSector, 0, bytesPerSector);
        } else {
          std::memcpy(out + std::size_t{i} * bytesPerSector, it->second.data(), bytesPerSector);
        }
      }
      return true;
    };
  }
};

// The default of 81920 sectors of 512 bytes makes 40 MiB. GptSectors supplies the table's sectors
// for this size and count.
MemoryDisk Disk(const SimGpt& gpt, DWORD bytesPerSector = 512, std::uint64_t sectors = 81920) {
  MemoryDisk d;
  d.bytesPerSector = bytesPerSector;
  d.sectors = sectors;
  d.content = GptSectors(gpt, bytesPerSector, sectors);
  return d;
}

// Renders each row as "entry:first+sectors:name " with a trailing space, so a whole table compares
// as one string and a missing or renumbered row shows in the failure message.
std::string Rows(const std::vector<GptRow>& rows) {
  std::string out;
  for (const GptRow& r : rows) {
    out += std::to_string(r.entry) + ":" + std::to_string(r.first) + "+" + std::to_string(r.sectors) + ":" +
           CString(r.name).ToUtf8() + " ";
  }
  return out;
}

}  // namespace

TEST(Crc32, KnownVectorsAndContinuation) {
  struct Case {
    const char* text;
    std::uint32_t crc;
  } cases[] = {
      {"", 0},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Crc32(reinterpret_cast<const BYTE*>(c.text), std::strlen(c.text)), c.crc) << c.text;
  }
  const auto* text = reinterpret_cast<const BYTE*>("123456789");
  // Feeding the CRC of the first four bytes as the start value over the remaining five must give
  // the CRC of all nine taken at once.
  EXPECT_EQ(Crc32(text + 4, 5, Crc32(text, 4)), 0xCBF43926u) << "a CRC continued over a second piece";
}

TEST(GptGuid, TextRoundTripAndTypeNames) {
  BYTE g[16];
  // Lowercase text is accepted, and GuidText later prints it back in the uppercase form of kEfi.
  ASSERT_TRUE(GuidFromText("c12a7328-f81f-11d2-ba4b-00a0c93ec93b", g));
  // The text C12A7328 becomes the bytes 28 73 2A C1. The fourth field, BA4B, keeps its written
  // order, so g[8] is 0xBA.
  EXPECT_EQ(g[0], 0x28) << "the first field is stored little-endian";
  EXPECT_EQ(g[8], 0xBA) << "the fourth field as written";
  EXPECT_EQ(GuidText(g), kEfi);
  EXPECT_EQ(GptTypeName(g), "EFI System");
  ASSERT_TRUE(GuidFromText(kLinux, g));
  EXPECT_EQ(GptTypeName(g), "Linux filesystem");
  ASSERT_TRUE(GuidFromText("01234567-89AB-CDEF-0123-456789ABCDEF", g));
  EXPECT_EQ(GptTypeName(g), "") << "an unknown type has no name";
  // Refused in turn: empty text, no dashes, one digit short, a non-hex digit, and an underscore
  // where a dash belongs.
  for (const char* bad : {"", "C12A7328F81F11D2BA4B00A0C93EC93B", "C12A7328-F81F-11D2-BA4B-00A0C93EC93", "G12A7328-F81F-11D2-BA4B-00A0C93EC93B",
                          "C12A7328-F81F-11D2-BA4B_00A0C93EC93B"}) {
    EXPECT_FALSE(GuidFromText(bad, g)) << bad;
  }
}

TEST(GptHeader, EachCheckRefusesItsFault) {
  SimGpt gpt;
  gpt.entries = {Entry(kLinux, 2048, 100)};
  const std::uint64_t sectors = 81920;
  const std::uint64_t last = sectors - 1;
  // Sector 1 of a freshly laid out disk holds the primary header. Each case edits its own copy of
  // it.
  const std::vector<BYTE> good = GptSectors(gpt, 512, sectors).at(1);
  // The offsets edited are the header's fields: 12 size, 24 its own sector, 72 the array's first
  // sector, 80 entry count, 84 entry size. Size 513 is reported as out of range although its CRC
  // is stale, so the size check runs before the CRC check.
  struct Case {
    const char* what;
    std::function<void(std::vector<BYTE>&)> change;
    // Recomputes the CRC after the change, so the check under test refuses the header, not the
    // CRC.
    bool reseal;
    std::uint64_t lba;  // where the header was read
    const char* why;    // empty: accepted
  } cases[] = {
      {"an intact header", [](std::vector<BYTE>&) {}, false, 1, ""},
      {"no signature", [](std::vector<BYTE>& h) { h[0] = 'X'; }, true, 1, "no GPT signature"},
      {"a changed field without a new CRC", [](std::vector<BYTE>& h) { h[40] ^= 1; }, false, 1, "header CRC mismatch"},
      {"header size below 92", [](std::vector<BYTE>& h) { Put32(&h[12], 91); }, true, 1, "header size 91 is out of range"},
      {"header size beyond the sector", [](std::vector<BYTE>& h) { Put32(&h[12], 513); }, false, 1,
       "header size 513 is out of range"},
      {"a larger header counts its reserved bytes", [](std::vector<BYTE>& h) { Put32(&h[12], 512); }, true, 1, ""},
      {"the header read elsewhere than it says", [](std::vector<BYTE>&) {}, false, 5,
       "header names sector 1 as its own, not 5"},
      {"entry size 100", [](std::vector<BYTE>& h) { Put32(&h[84], 100); }, true, 1,
       "entry size 100 is not 128 times a power of two"},
      {"entry size 384", [](std::vector<BYTE>& h) { Put32(&h[84], 384); }, true, 1,
       "entry size 384 is not 128 times a power of two"},
      {"entry size 256", [](std::vector<BYTE>& h) { Put32(&h[84], 256); }, true, 1, ""},
      {"an array beyond 1 MiB", [](std::vector<BYTE>& h) { Put32(&h[80], 0xFFFFFFFF); }, true, 1,
       "entry array of 549755813760 bytes is too large"},
      {"an array behind the store's end", [last](std::vector<BYTE>& h) { Put64(&h[72], last - 2); }, true, 1,
       "entry array at sector 81917 lies outside the store or on the header"},
      {"an array at sector 0", [](std::vector<BYTE>& h) { Put64(&h[72], 0); }, true, 1,
       "entry array at sector 0 lies outside the store or on the header"},
      {"an array over its own header", [](std::vector<BYTE>& h) { Put64(&h[24], 10); }, true, 10,
       "entry array at sector 2 lies outside the store or on the header"},
  };
  // The expected messages work out as follows. 0xFFFFFFFF entries of 128 bytes make 549755813760
  // bytes. An array starting at 81917 needs 32 sectors and runs past 81919. A header claiming
  // sector 10 has its array over it, at sectors 2 to 33.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> h = good;
    c.change(h);
    if (c.reseal) Reseal(h);
    GptHeader header;
    std::string why;
    // Acceptance must coincide with an empty reason, and an accepted header must leave why empty.
    EXPECT_EQ(ParseGptHeader(h.data(), 512, c.lba, last, header, why), *c.why == '\0');
    EXPECT_EQ(why, c.why);
  }
  GptHeader header;
  std::string why;
  ASSERT_TRUE(ParseGptHeader(good.data(), 512, 1, last, header, why));
  EXPECT_EQ(header.entriesLba, 2u);
  EXPECT_EQ(header.entryCount, 128u);
  // 128 entries of 128 bytes make 16384 bytes: 32 sectors of 512 bytes, or 4 of 4096.
  EXPECT_EQ(header.ArraySectors(512), 32u);
  EXPECT_EQ(header.ArraySectors(4096), 4u);
}

TEST(GptEntries, UsedEntriesInTableOrderAndTheirFaults) {
  SimGpt gpt;
  // Entry 1 is a default SimGptEntry, which counts as unused. The last name fills all 36 UTF-16
  // units of a GPT name field.
  gpt.entries = {Entry(kEfi, 2048, 4096, u"boot"), SimGptEntry{}, Entry(kLinux, 8192, 100, u"r\u00f6\u00f6t"),
                 Entry(kLinux, 9000, 1, u"a name of thirty-six characters, cut")};
  std::map<std::uint64_t, std::vector<BYTE>> sectors = GptSectors(gpt, 512, 81920);
  std::vector<BYTE> array;
  // With 512-byte sectors the array takes sectors 2 to 33, joined here into one buffer.
  for (std::uint64_t s = 2; s < 34; ++s) array.insert(array.end(), sectors[s].begin(), sectors[s].end());
  GptHeader header;
  std::string why;
  ASSERT_TRUE(ParseGptHeader(sectors[1].data(), 512, 1, 81919, header, why)) << why;

  std::vector<GptRow> rows;
  ASSERT_TRUE(ParseGptEntries(header, array.data(), array.size(), rows, why)) << why;
  EXPECT_EQ(Rows(rows), "0:2048+4096:boot 2:8192+100:r\u00f6\u00f6t 3:9000+1:a name of thirty-six characters, cut ")
      << "the unused entry 1 is no row; rows keep their entry numbers";
  EXPECT_EQ(GuidText(rows[0].typeGuid), kEfi);
  // last is inclusive: 8192 + 100 - 1 = 8291.
  EXPECT_EQ(rows[1].last, 8291u);

  struct Case {
    const char* what;
    std::size_t offset;  // byte of the array changed
    std::uint64_t value;  // written as 64 bits there
    // Recomputes the array CRC in a copy of the header, so the entry check, not the CRC, refuses
    // the array.
    bool fixCrc;
    const char* why;
  } cases[] = {
      {"a changed array", 32, 2049, false, "entry array CRC mismatch"},
      {"an entry that ends before it starts", 2 * 128 + 40, 8000, true, "entry 3 ends before it starts"},
  };
  // Offset 32 is the first-sector field of entry 0. Offset 2*128+40 is the last-sector field of
  // the third entry; 8000 there falls below its start, 8192. The message counts that entry as 3,
  // though rows number it 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> a = array;
    Put64(&a[c.offset], c.value);
    GptHeader h = header;
    // ArrayBytes is the span the header's array CRC covers: 16384 bytes here.
    if (c.fixCrc) h.entriesCrc = Crc32(a.data(), static_cast<std::size_t>(h.ArrayBytes()));
    std::vector<GptRow> out;
    std::string reason;
    EXPECT_FALSE(ParseGptEntries(h, a.data(), a.size(), out, reason));
    EXPECT_EQ(reason, c.why);
  }
  std::vector<GptRow> out;
  // An array buffer one byte shorter than the header's entries need is refused.
  EXPECT_FALSE(ParseGptEntries(header, array.data(), array.size() - 1, out, why)) << "a short array";
}

TEST(GptReader, ThePrimaryCopyElseTheBackupElseTheReasons) {
  SimGpt gpt;
  gpt.entries = {Entry(kEfi, 32768, 8192, u"boot"), Entry(kLinux, 40960, 20000, u"root")};
  const std::string wantRows = "0:32768+8192:boot 1:40960+20000:root ";
  // Flips one byte of an array sector without fixing its CRC, so only the array CRC can catch it.
  auto damageArray = [](MemoryDisk& d, std::uint64_t lba) { d.content[lba][5] ^= 0xFF; };
  struct Case {
    const char* what;
    DWORD bytesPerSector;
    std::function<void(MemoryDisk&)> change;
    // The highest sector the reader may reach. A backup header beyond it is reported as
    // unreachable.
    std::uint64_t maxLba;
    GptTable::Status status;
    bool fromBackup;
    const char* why;
  } cases[] = {
      {"intact, 512-byte sectors", 512, [](MemoryDisk&) {}, UINT64_MAX, GptTable::Status::Ok, false, ""},
      {"intact, 4096-byte sectors", 4096, [](MemoryDisk&) {}, UINT64_MAX, GptTable::Status::Ok, false, ""},
      {"primary header damaged", 512, [](MemoryDisk& d) { d.content[1][30] ^= 1; }, UINT64_MAX,
       GptTable::Status::Ok, true, ""},
      {"primary array damaged", 512, [&](MemoryDisk& d) { damageArray(d, 2); }, UINT64_MAX, GptTable::Status::Ok,
       true, ""},
      {"primary header erased, 4096-byte sectors", 4096, [](MemoryDisk& d) { d.content.erase(1); }, UINT64_MAX,
       GptTable::Status::Ok, true, ""},
      {"backup damaged alone does not matter", 512, [](MemoryDisk& d) { d.content[d.sectors - 1][0] = 0; },
       UINT64_MAX, GptTable::Status::Ok, false, ""},
      {"both headers damaged", 512,
       [](MemoryDisk& d) {
         // The flipped byte breaks the primary header's CRC. Erasing the last sector leaves the
         // backup header as zeros, which have no signature.
         d.content[1][30] ^= 1;
         d.content.erase(d.sectors - 1);
       },
       UINT64_MAX, GptTable::Status::Damaged, false, "primary: header CRC mismatch\nbackup: no GPT signature"},
      {"primary header and backup array damaged", 512,
       [&](MemoryDisk& d) {
         d.content[1][0] = 'X';
         // On 81920 sectors of 512 bytes, the backup array takes the 32 sectors before the backup
         // header, starting at 81887.
         damageArray(d, d.sectors - 33);
       },
       UINT64_MAX, GptTable::Status::Damaged, false, "primary: no GPT signature\nbackup: entry array CRC mismatch"},
      {"a backup the reader cannot reach", 512, [](MemoryDisk& d) { d.content[1][0] = 'X'; }, 81000,
       GptTable::Status::Damaged, false,
       "primary: no GPT signature\nbackup: its header at sector 81919 lies beyond sector 81000"},
      {"an unreadable header sector is a read failure, not damage", 512, [](MemoryDisk& d) { d.unreadable = {1}; },
       UINT64_MAX, GptTable::Status::ReadFailed, false, ""},
      {"an unreadable array", 512, [](MemoryDisk& d) { d.unreadable = {20}; }, UINT64_MAX,
       GptTable::Status::ReadFailed, false, ""},
  };
  // Rows are checked only on success. Damaged gives one reason per copy, primary first, on
  // separate lines. An unreadable sector, in the header or in the primary array, gives ReadFailed
  // with an empty reason, not a table from the backup.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk d = Disk(gpt, c.bytesPerSector);
    c.change(d);
    const GptTable t = ReadGpt(d.Reader(), d.bytesPerSector, d.sectors, c.maxLba);
    EXPECT_EQ(t.status, c.status);
    EXPECT_EQ(t.why, c.why);
    if (c.status == GptTable::Status::Ok) {
      EXPECT_EQ(t.fromBackup, c.fromBackup);
      EXPECT_EQ(Rows(t.rows), wantRows);
    }
  }
  // ReadGpt refuses a two-sector store as Damaged before it calls the reader, as reads staying 0
  // shows.
  MemoryDisk tiny = Disk(gpt, 512, 2);
  EXPECT_EQ(ReadGpt(tiny.Reader(), 512, 2, UINT64_MAX).status, GptTable::Status::Damaged);
  EXPECT_EQ(tiny.reads, 0) << "a store of two sectors has no room for a table: nothing is read";
}
