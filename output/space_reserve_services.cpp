// The space reserve layer: writes into a folder draw on the margin above its reserve.
#include "output/space_reserve_services.h"

#include "toolkit/wide_format.h"

namespace {

// The folder of a file as the dialog names paths: "\Storage Card\x.img" -> "Storage Card".
std::u16string FolderOf(const CString& name) {
  // Only paths of the form "\Folder\...\file" give a folder: "x.img" (no leading backslash) and
  // "\x.img" (last backslash at 0) give an empty string, and "\Storage Card\sub\x.img" gives
  // "Storage Card\sub".
  const std::u16string& path = name.str();
  const std::size_t cut = path.find_last_of(u'\\');
  if (path.empty() || path[0] != u'\\' || cut == 0 || cut == std::u16string::npos) return {};
  return path.substr(1, cut - 1);
}

}  // namespace

HANDLE SpaceReserveServices::CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                                        DWORD attributes) {
  // Every operation clears the flag, so GetLastError reports ERROR_DISK_FULL only right after the
  // write that was refused here.
  m_refused = false;
  const HANDLE h = Inner().CreateFile(name, access, shareMode, disposition, attributes);
  // Only valid handles opened with GENERIC_WRITE whose path names a folder are watched; all other
  // handles pass straight through.
  if (h != 0 && h != INVALID_HANDLE_VALUE && (access & GENERIC_WRITE) != 0) {
    const std::u16string folder = FolderOf(name);
    if (!folder.empty()) m_files[h] = folder;
  }
  return h;
}

BOOL SpaceReserveServices::WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written) {
  m_refused = false;
  const auto it = m_files.find(file);
  // Writes to unwatched handles and empty writes neither read the free space nor draw on any
  // budget.
  if (it == m_files.end() || length == 0) return Inner().WriteFile(file, buffer, length, written);
  // All files in one folder share a single budget; operator[] creates a fresh one on first use,
  // and that fresh budget needs a reading.
  SpaceBudget& budget = m_folders[it->second];
  // For example, a 200 GiB file system has a reserve capped at 1 GiB; with 3 GiB free the margin
  // is 2 GiB, so the next reading comes after 1 GiB has been written.
  if (budget.NeedsReading(length)) {
    std::uint64_t freeBytes = 0, totalBytes = 0;
    if (Inner().GetDiskFreeSpaceEx(CString(it->second), &freeBytes, &totalBytes, nullptr)) {
      budget.Read(freeBytes, totalBytes);
    } else {
      budget.Unknown();
    }
    // Fits is checked only after a fresh reading; between readings a write passes on the budget
    // alone.
    if (!budget.Fits(length)) {
      if (written) *written = 0;
      m_refused = true;
      // The reserve is kept so that FormatMessage can state it.
      m_reserve = budget.Reserve();
      return 0;
    }
  }
  DWORD local = 0;
  // A local count lets the budget add up the bytes actually written even when the caller passes no
  // pointer; a short write draws only what it wrote.
  DWORD* count = written ? written : &local;
  const BOOL ok = Inner().WriteFile(file, buffer, length, count);
  budget.Use(*count);
  return ok;
}

BOOL SpaceReserveServices::FlushFileBuffers(HANDLE file) {
  m_refused = false;
  return Inner().FlushFileBuffers(file);
}

BOOL SpaceReserveServices::SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* newPosition,
                                            DWORD moveMethod) {
  m_refused = false;
  return Inner().SetFilePointerEx(file, distance, newPosition, moveMethod);
}

BOOL SpaceReserveServices::SetEndOfFile(HANDLE file) {
  m_refused = false;
  return Inner().SetEndOfFile(file);
}

BOOL SpaceReserveServices::CloseHandle(HANDLE handle) {
  m_refused = false;
  // The handle is forgotten at close, so a later handle with the same value is not taken as
  // watched; the folder's budget remains.
  m_files.erase(handle);
  return Inner().CloseHandle(handle);
}

BOOL SpaceReserveServices::MoveFileEx(const CString& existing, const CString& newName, DWORD flags) {
  m_refused = false;
  return Inner().MoveFileEx(existing, newName, flags);
}

BOOL SpaceReserveServices::DeleteFile(const CString& name) {
  m_refused = false;
  return Inner().DeleteFile(name);
}

DWORD SpaceReserveServices::GetLastError() { return m_refused ? ERROR_DISK_FULL : Inner().GetLastError(); }

CString SpaceReserveServices::FormatMessage(DWORD flags, DWORD code, DWORD languageId) {
  if (m_refused && code == ERROR_DISK_FULL) {
    // Sizes are shown in decimal megabytes, rounded down: a reserve of 1073741824 bytes reads
    // "1073 MB", while 999999 reads "999999 bytes".
    const CString kept = m_reserve >= 1000000u ? Format(u"%llu MB", m_reserve / 1000000u)
                                               : Format(u"%llu bytes", m_reserve);
    return u"There is not enough space on the disk: Vorsk leaves its last " + kept + u" free";
  }
  return Inner().FormatMessage(flags, code, languageId);
}
