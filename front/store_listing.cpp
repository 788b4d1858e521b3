// The command line's listing of stores, partitions and folders, read through the system services.
#include "front/store_listing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "storage/boot_record.h"
#include "storage/gpt.h"
#include "storage/gpt_reader.h"
#include "storage/record_text.h"
#include "storage/units.h"
#include "ui/dump_dlg.h"

namespace {

// The read request's sector numbers have 32 bits: no table copy beyond them is read.
constexpr std::uint64_t kLastSector32 = 0xFFFFFFFFu;
// Capacity, in characters, of the buffer that receives a profile's "Folder" value (as the dialog's).
constexpr DWORD kFolderCapacity = 260;

std::string Utf8(const CString& text) { return text.ToUtf8(); }

// The system's text for the last error, "error 5: Access is denied".
std::string LastErrorText(StorageServices& sys) {
  // The code is read before any other call to the services, so the number shown is the one the
  // failing call left behind.
  const DWORD code = sys.GetLastError();
  std::string text = sys.FormatMessage(FORMAT_MESSAGE_FLAGS, code, LANG_NEUTRAL_DEFAULT).ToUtf8();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // Trailing newlines and blanks are trimmed so the text fits inside one line of the listing; when
  // the system gives no text, only "error 5" remains.
  return "error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}

// Only the low byte is shown, as two upper-case hex digits: a type of 11 becomes "0x0B".
std::string TypeByte(DWORD type) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(type & 0xFF));
  return text;
}

bool ReadSectors(StorageServices& sys, HANDLE store, std::uint64_t lba, std::uint32_t count, DWORD bytesPerSector,
                 BYTE* out) {
  SG_REQ request{};
  // The request holds 32-bit sector numbers, so the high bits of lba are dropped; ReadGpt is given
  // kLastSector32 as its limit, and sector 0 always fits.
  request.sr_start = static_cast<DWORD>(lba);
  request.sr_num_sec = count;
  request.sr_num_sg = 1;
  request.sr_sglist[0].sb_buf = out;
  // The length is count times the sector size in a DWORD, and `out` must hold at least that many
  // bytes.
  request.sr_sglist[0].sb_len = count * bytesPerSector;
  DWORD returned = 0;
  return sys.DeviceIoControl(store, IOCTL_DISK_READ, &request, sizeof(request), nullptr, 0, &returned) != 0;
}

// The partitions the dialog would list for the store, with the first sector and type that sector 0's
// table (a boot record, or the GUID partition table behind a protective entry) gives each.
void ReadPartitions(StorageServices& sys, ListedStore& s, DWORD partitionCount) {
  // Both a zero handle and INVALID_HANDLE_VALUE count as a failed open; the partitions are then
  // left empty and only the note explains why.
  const HANDLE store = sys.OpenStore(CString::FromUtf8(s.device));
  if (store == 0 || store == INVALID_HANDLE_VALUE) {
    s.partitionsNote = "partitions not listed: cannot open " + s.device + " (" + LastErrorText(sys) + ")";
    return;
  }
  PARTINFO info{};
  info.cbSize = sizeof(PARTINFO);
  std::vector<PARTINFO> rows;
  const HANDLE search = sys.FindFirstPartition(store, &info);
  if (search != 0 && search != INVALID_HANDLE_VALUE) {
    // The first row comes from FindFirstPartition; each pass copies the shared `info` into `rows`,
    // and the loop stops at kMaxPartitions rows or when FindNextPartition returns anything but 1.
    do {
      rows.push_back(info);
    } while (static_cast<int>(rows.size()) < kMaxPartitions && sys.FindNextPartition(search, &info) == 1);
    sys.FindClosePartition(search);
  }

  // Sector 0, and behind a protective entry the GUID partition table.
  std::vector<std::optional<std::uint64_t>> starts;
  std::vector<std::string> types;
  // This count stands on every path except a readable GUID table: the rows found, cut to
  // kBootEntries, with starts and types filled in only where sector 0 gave them.
  std::size_t listed = std::min<std::size_t>(rows.size(), kBootEntries);
  DISK_INFO disk{};
  DWORD returned = 0;
  std::vector<BYTE> sector0;
  if (!sys.DeviceIoControl(store, IOCTL_DISK_GETINFO, nullptr, 0, &disk, sizeof(disk), &returned)) {
    s.partitionsNote = "first sectors not known: " + s.device + " gives no disk information (" +
                       LastErrorText(sys) + ")";
  } else if (!IsSupportedSectorSize(disk.di_bytes_per_sect)) {
    s.partitionsNote = "first sectors not known: sectors of " + std::to_string(disk.di_bytes_per_sect) +
                       " bytes are not supported";
  } else if (sector0.assign(disk.di_bytes_per_sect, 0);
             !ReadSectors(sys, store, 0, 1, disk.di_bytes_per_sect, sector0.data())) {
    s.partitionsNote = "first sectors not known: sector 0 cannot be read (" + LastErrorText(sys) + ")";
  } else if (HasProtectiveEntry(sector0.data())) {
    // The reader captures `store` and `disk` by reference; it is used only inside ReadGpt, before
    // the store is closed.
    const SectorReader read = [&](std::uint64_t lba, std::uint32_t count, BYTE* out) {
      return ReadSectors(sys, store, lba, count, disk.di_bytes_per_sect, out);
    };
    const GptTable table = ReadGpt(read, disk.di_bytes_per_sect, s.sectors, kLastSector32);
    if (table.status == GptTable::Status::Ok) {
      // Partitions found by the search are matched to table rows by index: the i-th partition
      // takes the i-th row's first sector and type, and rows beyond the shorter list are dropped.
      listed = std::min(rows.size(), table.rows.size());
      for (std::size_t i = 0; i < listed; ++i) {
        const std::string name = GptTypeName(table.rows[i].typeGuid);
        starts.push_back(table.rows[i].first);
        // A type GUID with no known name is shown as the GUID itself.
        types.push_back(name.empty() ? GuidText(table.rows[i].typeGuid) : name);
      }
    } else {
      s.partitionsNote = "first sectors not known: the GUID partition table " +
                         std::string(table.status == GptTable::Status::ReadFailed ? "cannot be read" : "is damaged");
    }
  } else {
    // A boot record's entries are taken in order, as many as the store info's partition count
    // says, at most kBootEntries.
    const std::size_t entries = std::min<std::size_t>(partitionCount, kBootEntries);
    for (std::size_t i = 0; i < entries; ++i) {
      const BootEntry entry = ParseBootEntry(sector0.data(), static_cast<int>(i));
      starts.push_back(std::uint64_t{entry.start});
      types.push_back(TypeByte(entry.type));
    }
  }
  // The handle is closed once every read is done; the rows below are built from copies and need no
  // handle.
  sys.CloseHandle(store);

  // When fewer starts than rows are known, for example 3 rows and 2 entries, the third row keeps
  // an empty start (printed as "?") and takes its type byte from the search.
  for (std::size_t i = 0; i < listed; ++i) {
    ListedPartition p;
    p.name = Utf8(FieldText(rows[i].szPartitionName));
    p.fileSystem = Utf8(FieldText(rows[i].szFileSys));
    p.sectors = rows[i].snNumSectors;
    if (i < starts.size()) p.start = starts[i];
    p.type = i < types.size() ? types[i] : TypeByte(rows[i].bPartType);
    s.partitions.push_back(p);
  }
}

// The registry's "Folder" value of a profile, as the dialog reads it; empty when there is none. A read
// that failed for another reason than a missing key or value adds a problem.
CString StoreFolder(StorageServices& sys, const CString& profile, const std::string& device,
                    std::vector<std::string>& problems) {
  const CString keyPath = CString(u"System\\StorageManager\\Profiles\\") + profile + u"\\";
  HKEY key = 0;
  const LONG opened = sys.RegOpenKeyEx(HKEY_LOCAL_MACHINE, keyPath, 0, 0, &key);
  // A missing profile key (ERROR_FILE_NOT_FOUND) means the store has no folder and is not
  // reported; any other code adds a problem. Both cases return an empty folder.
  if (opened != 0) {
    if (opened != static_cast<LONG>(ERROR_FILE_NOT_FOUND))
      problems.push_back(device + ": its folder cannot be read from the registry (error " + std::to_string(opened) + ")");
    return CString();
  }
  WCHAR folder[kFolderCapacity] = {};
  // The size is in bytes, not characters: 260 WCHARs give 520 bytes.
  DWORD size = sizeof(folder);
  DWORD type = 0;
  const LONG queried = sys.RegQueryValueEx(key, u"Folder", &type, reinterpret_cast<BYTE*>(folder), &size);
  // The key is closed before the result is checked, so both the failing path and the successful
  // path release it.
  sys.RegCloseKey(key);
  if (queried != 0) {
    if (queried != static_cast<LONG>(ERROR_FILE_NOT_FOUND))
      problems.push_back(device + ": its folder cannot be read from the registry (error " + std::to_string(queried) + ")");
    return CString();
  }
  // A value that fills the whole buffer may have no terminator, so the last character is forced to
  // one.
  folder[kFolderCapacity - 1] = u'\0';
  return FieldText(folder);
}

// Characters of a UTF-8 text: its bytes other than continuation bytes.
std::size_t Width(const std::string& text) {
  // For example, "Größe" is 7 bytes but 5 characters.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

StoreListing ReadStoreListing(StorageServices& sys, const FolderPlace& place) {
  StoreListing listing;
  STOREINFO info{};
  info.cbSize = sizeof(STOREINFO);
  const HANDLE search = sys.FindFirstStore(&info);
  // When no store is found or the search fails, the listing is empty with no problem noted, and
  // FormatStoreListing prints only "No stores found."
  if (search == 0 || search == INVALID_HANDLE_VALUE) return listing;
  // The rule comes from two details: the comparison below is strict, and this starts at zero. A
  // folder with no free bytes never wins, and on a tie the earlier folder keeps its place.
  std::uint64_t mostFree = 0;
  std::vector<DWORD> partitionCounts;
  do {
    // After kMaxStores stores the rest are only counted; `continue` in a do-while jumps to the
    // condition, so the search still moves on.
    if (static_cast<int>(listing.stores.size()) == kMaxStores) {
      ++listing.notListed;
      continue;
    }
    ListedStore s;
    s.device = Utf8(FieldText(info.szDeviceName));
    s.model = Utf8(FieldText(info.szStoreName));
    s.sectors = info.snNumSectors;
    s.bytesPerSector = info.dwBytesPerSector;
    s.removable = (info.dwAttributes & STORE_ATTRIBUTE_REMOVABLE) != 0;
    const CString profile = FieldText(info.sdi.szProfile);
    // Counts are pushed only for stores that are listed, so partitionCounts[i] always belongs to
    // stores[i].
    partitionCounts.push_back(info.dwPartitionCount);
    const CString folder = StoreFolder(sys, profile, s.device, listing.problems);
    if (!folder.IsEmpty()) {
      ListedFolder f;
      f.folder = Utf8(folder);
      f.device = s.device;
      if (place) f.place = place(folder);
      std::uint64_t freeToCaller = 0, total = 0, totalFree = 0;
      // If the query fails, the sizes stay nullopt and the folder cannot become the destination.
      if (sys.GetDiskFreeSpaceEx(folder, &freeToCaller, &total, &totalFree)) {
        f.totalBytes = total;
        f.freeBytes = freeToCaller;
        if (freeToCaller > mostFree) {
          mostFree = freeToCaller;
          // The index is taken before the push below, so it is the index `f` will get.
          listing.destination = static_cast<int>(listing.folders.size());
        }
      }
      listing.folders.push_back(f);
    }
    listing.stores.push_back(s);
  } while (sys.FindNextStore(search, &info));
  // The loop ends when FindNextStore fails; ERROR_NO_MORE_ITEMS is the normal end, and any other
  // code is kept as a problem.
  if (sys.GetLastError() != ERROR_NO_MORE_ITEMS)
    listing.problems.push_back("the search for stores ended early (" + LastErrorText(sys) + ")");
  sys.FindCloseStore(search);
  // Each store's partitions once the store search is over, as the dialog lists them after start-up.
  for (std::size_t i = 0; i < listing.stores.size(); ++i) ReadPartitions(sys, listing.stores[i], partitionCounts[i]);
  return listing;
}

std::string SizeText(std::uint64_t bytes) {
  // Decimal units: 16,700,000 bytes gives 16700.0 kB, which becomes 16.7 MB.
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000;
  int unit = 0;
  // The bound 999.95 moves up a unit any value that "%.1f" would round to "1000.0": 999,960 bytes
  // prints as "1.0 MB". The unit index stops at EB, and a 64-bit count never goes past it.
  while (value >= 999.95 && unit < 5) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::vector<std::string> AlignColumns(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Rows may have different lengths; the widths grow to the longest row, and each column is as
    // wide as its widest cell.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  }
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      // Each cell except the last is padded to its column's width plus two spaces: "ab" in a
      // 4-wide column is followed by 4 spaces.
      if (c + 1 < row.size()) line += std::string(widths[c] - Width(row[c]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string FormatStoreListing(const StoreListing& listing) {
  // With no stores, the folders section and the destination line are skipped, and only the
  // problems are printed.
  if (listing.stores.empty()) {
    std::string out = "No stores found.\n";
    for (const std::string& problem : listing.problems) out += "Note: " + problem + "\n";
    return out;
  }
  std::string out = "Stores (give NAME to --store) and their partitions (give NAME to --partition):\n";
  std::vector<std::vector<std::string>> storeRows = {{"NAME", "MODEL", "SIZE", "SECTORS", "REMOVABLE"}};
  for (const ListedStore& s : listing.stores) {
    storeRows.push_back({s.device, s.model.empty() ? "-" : s.model,
                         SizeText(s.sectors * std::uint64_t{s.bytesPerSector}),
                         std::to_string(s.sectors) + " x " + std::to_string(s.bytesPerSector) + " bytes",
                         s.removable ? "yes" : "no"});
  }
  const std::vector<std::string> storeLines = AlignColumns(storeRows);
  const std::string indent = "  ";
  out += storeLines[0] + "\n";
  for (std::size_t i = 0; i < listing.stores.size(); ++i) {
    const ListedStore& s = listing.stores[i];
    out += storeLines[i + 1] + "\n";
    // A store's partition table is indented under its own row. The note follows the table, or
    // stands alone; "no partitions" is printed only when there is neither a table nor a note.
    if (!s.partitions.empty()) {
      std::vector<std::vector<std::string>> rows = {{"PARTITION", "START", "SECTORS", "SIZE", "TYPE", "FILE SYSTEM"}};
      for (const ListedPartition& p : s.partitions) {
        rows.push_back({p.name, p.start ? std::to_string(*p.start) : "?", std::to_string(p.sectors),
                        SizeText(p.sectors * std::uint64_t{s.bytesPerSector}), p.type,
                        p.fileSystem.empty() ? "-" : p.fileSystem});
      }
      for (const std::string& line : AlignColumns(rows)) out += indent + line + "\n";
    } else if (s.partitionsNote.empty()) {
      out += indent + "no partitions\n";
    }
    if (!s.partitionsNote.empty()) out += indent + s.partitionsNote + "\n";
  }
  if (listing.notListed > 0)
    out += std::to_string(listing.notListed) + " more stores not listed: the dialog lists " + std::to_string(kMaxStores) +
           "\n";

  out += "\nFolders:\n";
  // The column header is printed only when at least one folder exists.
  if (listing.folders.empty()) out += "  none: no store has a folder\n";
  std::vector<std::vector<std::string>> folderRows = {{"FOLDER", "STORE", "SIZE", "FREE", "WHERE"}};
  for (const ListedFolder& f : listing.folders) {
    folderRows.push_back({"\\" + f.folder, f.device, f.totalBytes ? SizeText(*f.totalBytes) : "?",
                          f.freeBytes ? SizeText(*f.freeBytes) : "? (free space unavailable)",
                          f.place.empty() ? "-" : f.place});
  }
  if (!listing.folders.empty()) {
    for (const std::string& line : AlignColumns(folderRows)) out += line + "\n";
  }
  for (const std::string& problem : listing.problems) out += "Note: " + problem + "\n";
  out += "\n";
  // The destination stays -1 when no folder had a successful free-space query showing more than
  // zero bytes.
  if (listing.destination >= 0) {
    const ListedFolder& dest = listing.folders[static_cast<std::size_t>(listing.destination)];
    out += "An image goes to \\" + dest.folder + (dest.place.empty() ? "" : " (" + dest.place + ")") +
           ", the folder with the most free space.\n";
  } else {
    out += "No folder can receive an image: none has free space.\n";
  }
  return out;
}
