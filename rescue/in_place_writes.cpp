// InPlaceWriteServices: writes of bytes a rescued working file already holds become moves of its position.
#include "rescue/in_place_writes.h"

#include <algorithm>

HANDLE InPlaceWriteServices::CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                                        DWORD attributes) {
  const HANDLE h = Inner().CreateFile(name, access, shareMode, disposition, attributes);
  if (access == GENERIC_WRITE && h != 0 && h != INVALID_HANDLE_VALUE) m_files.push_back({h, name, false});
  return h;
}

InPlaceWriteServices::File* InPlaceWriteServices::Find(HANDLE handle) {
  for (File& f : m_files) {
    if (f.handle == handle) return &f;
  }
  return nullptr;
}

BOOL InPlaceWriteServices::WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written) {
  File* f = Find(file);
  if (!f || !m_holdsWrites || !m_holdsWrites(f->name)) return Inner().WriteFile(file, buffer, length, written);
  if (written) *written = 0;
  if (!Inner().SetFilePointerEx(file, static_cast<std::int64_t>(length), nullptr, FILE_CURRENT)) return 0;
  if (written) *written = length;
  f->skipped = true;
  m_skippedBytes += length;
  return 1;
}

BOOL InPlaceWriteServices::FlushFileBuffers(HANDLE file) {
  // The rescue never wrote the unreadable sectors at the file's end: the file ends where the writes did.
  File* f = Find(file);
  if (f && f->skipped && !Inner().SetEndOfFile(file)) return 0;
  return Inner().FlushFileBuffers(file);
}

BOOL InPlaceWriteServices::CloseHandle(HANDLE handle) {
  m_files.erase(std::remove_if(m_files.begin(), m_files.end(), [handle](const File& f) { return f.handle == handle; }),
                m_files.end());
  return Inner().CloseHandle(handle);
}
