// SpaceReserveServices: a layer that never lets a dump fill its destination to the last byte. A write that
// would leave less free than the file system's reserve (ReserveBytes) fails as a full medium does.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "output/space_reserve.h"
#include "storage/forwarding_services.h"

class SpaceReserveServices : public ForwardingServices {
 public:
  explicit SpaceReserveServices(StorageServices& inner) : ForwardingServices(inner) {}

  // A file created for writing is watched; its folder's free space is read through GetDiskFreeSpaceEx.
  HANDLE CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                    DWORD attributes) override;
  // A write that would reach into the reserve writes nothing and fails with ERROR_DISK_FULL.
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written) override;
  BOOL FlushFileBuffers(HANDLE file) override;
  BOOL SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* newPosition, DWORD moveMethod) override;
  BOOL SetEndOfFile(HANDLE file) override;
  BOOL CloseHandle(HANDLE handle) override;
  BOOL MoveFileEx(const CString& existing, const CString& newName, DWORD flags) override;
  BOOL DeleteFile(const CString& name) override;
  DWORD GetLastError() override;
  CString FormatMessage(DWORD flags, DWORD code, DWORD languageId) override;

 private:
  std::map<HANDLE, std::u16string> m_files;         // files open for writing -> their folder
  std::map<std::u16string, SpaceBudget> m_folders;  // by folder, as GetDiskFreeSpaceEx names it
  bool m_refused = false;                           // the last operation was a write refused here
  std::uint64_t m_reserve = 0;                      // the reserve of the folder of that write
};
