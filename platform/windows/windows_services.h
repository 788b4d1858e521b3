// The real host behind the system-services seam on Windows: physical drives and disk image files as
// stores, drive letters and --dest directories as the registry's folders, the system's own error codes
// and FormatMessageW's texts.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/unbuffered_image.h"
#include "platform/windows/windows_discovery.h"
#include "storage/storage_services.h"

class WindowsServices : public StorageServices {
 public:
  // Finds the stores, their partitions and folders once. nullptr with a one-line `error` when an image
  // or a destination named in `options` cannot be used.
  static std::unique_ptr<WindowsServices> Create(const WindowsHostOptions& options, std::string& error);
  ~WindowsServices() override;

  const std::vector<WindowsStore>& Stores() const { return m_stores; }
  std::size_t OpenHandles() const { return m_handles.size(); }
  // The store of a device name ("DSK1:" or "DSK1"); nullptr when there is none.
  const HostStore* StoreOf(const CString& deviceName) const;
  // The file a "\Folder\name" path names, as Windows writes it (UTF-8); empty when the path is refused.
  std::string RealPath(const CString& name) const;
  // Whether the file a path names is the store's own image file.
  bool IsSource(const CString& deviceName, const CString& name) const;
  // A store's serial number: not read on Windows.
  std::string Serial(const HostStore&) const { return {}; }

  HANDLE FindFirstStore(STOREINFO* info) override;
  BOOL FindNextStore(HANDLE search, STOREINFO* info) override;
  BOOL FindCloseStore(HANDLE search) override;
  HANDLE OpenStore(const CString& deviceName) override;
  HANDLE FindFirstPartition(HANDLE store, PARTINFO* info) override;
  BOOL FindNextPartition(HANDLE search, PARTINFO* info) override;
  BOOL FindClosePartition(HANDLE search) override;
  BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* bytesReturned) override;
  HANDLE CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                    DWORD attributes) override;
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written) override;
  BOOL FlushFileBuffers(HANDLE file) override;
  BOOL SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* newPosition, DWORD moveMethod) override;
  BOOL SetEndOfFile(HANDLE file) override;
  BOOL CloseHandle(HANDLE handle) override;
  BOOL MoveFileEx(const CString& existing, const CString& newName, DWORD flags) override;
  BOOL DeleteFile(const CString& name) override;
  BOOL GetDiskFreeSpaceEx(const CString& folder, std::uint64_t* freeToCaller, std::uint64_t* total,
                          std::uint64_t* totalFree) override;
  LONG RegOpenKeyEx(HKEY root, const CString& subKey, DWORD options, DWORD access, HKEY* key) override;
  LONG RegQueryValueEx(HKEY key, const CString& valueName, DWORD* type, BYTE* data, DWORD* size) override;
  LONG RegCloseKey(HKEY key) override;
  void GlobalMemoryStatus(MEMORYSTATUS* status) override;
  void* Allocate(std::size_t size) override;
  void Release(void* block) override;
  DWORD GetLastError() override { return m_lastError; }
  CString FormatMessage(DWORD flags, DWORD code, DWORD languageId) override;

 private:
  enum class Kind { StoreSearch, Store, PartitionSearch, File, Key };
  struct Handle {
    explicit Handle(Kind k, int s = -1, std::size_t n = 0) : kind(k), store(s), next(n) {}
    Kind kind;
    int store = -1;                         // store, partition search, key
    std::size_t next = 0;                   // searches
    win::Handle os = win::kInvalid;         // store
    std::unique_ptr<UnbufferedImage> image; // file
  };

  explicit WindowsServices(std::vector<WindowsStore> stores) : m_stores(std::move(stores)) {}
  HANDLE Fail(DWORD error);
  HANDLE NewHandle(Handle handle);
  Handle* Find(HANDLE h, Kind kind);
  HANDLE OpenSource(int store);
  bool FillPartition(Handle& search, PARTINFO* info) const;
  DWORD ResolveFile(const CString& name, std::u16string& path) const;
  BOOL Read(Handle& store, const SG_REQ* request, DWORD inSize, DWORD* bytesReturned);

  std::vector<WindowsStore> m_stores;
  std::map<HANDLE, Handle> m_handles;
  HANDLE m_nextHandle = 0x100;
  DWORD m_lastError = 0;
  bool m_driveRefused = false;  // the last failure was a physical drive refusing to open
};
