// The real host behind the system-services seam: Linux block devices and disk image files as stores,
// mounted file systems as the registry's folders, errno mapped to the seam's error codes.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/fallback_open.h"
#include "platform/linux/flush_behind.h"
#include "platform/linux/folder_sectors.h"
#include "platform/linux/host_store.h"
#include "storage/storage_services.h"

struct HostOptions {
  std::vector<std::string> images;  // disk image files (or block devices) to list as stores, in order
  std::vector<std::string> dests;   // when given, the only folders: each of the store that holds it
  std::string sysfsRoot = "/sys";
  std::string devRoot = "/dev";
  std::string mountInfo = "/proc/self/mountinfo";
  std::string memInfo = "/proc/meminfo";
  std::optional<std::string> home;       // where the root file system's images go; default $HOME
  std::vector<std::string> onlyDevices;  // when not empty: list only these kernel devices
  FallbackOpener openDenied;  // asked for a block device the user may not open for reading; empty: never
};

class HostServices : public StorageServices {
 public:
  // Finds the stores, their partitions and folders once. nullptr with a one-line `error` when an
  // image or a destination named in `options` cannot be used.
  static std::unique_ptr<HostServices> Create(const HostOptions& options, std::string& error);
  ~HostServices() override;

  const std::vector<HostStore>& Stores() const { return m_stores; }
  // The store a device name opens (with or without a colon); nullptr when none.
  const HostStore* StoreOf(const CString& deviceName) const;
  // The real path of a file path as the dialog names it ("\media\anna\CARD\x.img"); empty when it names no
  // file in one of the registry's folders.
  std::string RealPath(const CString& name) const;
  // Whether the file `name` (as the dialog names it) is the store `deviceName` itself or a link to it.
  bool IsSource(const CString& deviceName, const CString& name) const;
  // The sectors of the store `deviceName` that hold the file system of the folder of `name` (a path as
  // the dialog names it); nullopt when that file system lies on no sector of that store.
  std::optional<StoreSectors> FolderSectors(const CString& deviceName, const CString& name) const;
  // The store's serial number as sysfs gives it; empty for an image or when sysfs has none.
  std::string Serial(const HostStore& store) const;
  std::size_t OpenHandles() const { return m_handles.size(); }
  // A file written through a handle is flushed behind its writes once it is this long.
  static constexpr std::uint64_t kFlushBehindFrom = 64u << 20;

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
    Kind kind;
    int store = -1;  // store, partition search, key
    std::size_t next = 0;  // store search, partition search
    int fd = -1;     // store, file
    std::uint64_t offset = 0;      // file: the position the next write writes at
    std::uint64_t lastStart = 0;   // file: where the last write began, whose writeback is still running
    std::uint64_t lastLength = 0;  // file: its length
    bool uncached = true;          // file: written with kWriteUncached until the file system refuses it
    bool direct = false;           // store: opened with O_DIRECT (reads past the page cache)
    // file: flushes it to the medium while it is written, once it is long enough to be worth a thread
    std::shared_ptr<FlushBehind> flushBehind = nullptr;
  };

  // pwritev2's flag for uncached buffered writes (Linux 6.14), named here for older kernel headers.
  static constexpr int kWriteUncached = 0x80;

  explicit HostServices(HostOptions options) : m_options(std::move(options)) {}
  // A failure for errno value `error`: GetLastError gives its ERROR_* code, FormatMessage its text (or
  // `text`, where errno's alone does not say enough).
  HANDLE Fail(int error, std::string text = {});
  HANDLE FailWithCode(DWORD code);
  HANDLE NewHandle(const Handle& handle);
  static bool Retry(ssize_t result, int& interrupted);
  Handle* Find(HANDLE h, Kind kind);
  // The real path of "\Folder\name" in one of the registry's folders; 0, or the errno that refuses it.
  int ResolveFile(const CString& name, std::string& real) const;
  HANDLE OpenSource(int store, bool uncached = false);
  bool FillPartition(Handle& search, PARTINFO* info) const;
  BOOL Read(Handle& store, const SG_REQ* request, DWORD inSize, DWORD* bytesReturned);
  ssize_t WriteAtEnd(Handle& file, const BYTE* bytes, std::size_t length);
  bool WriteBehind(Handle& file, std::uint64_t length);

  HostOptions m_options;
  std::vector<HostStore> m_stores;
  std::map<HANDLE, Handle> m_handles;
  HANDLE m_nextHandle = 0x100;
  DWORD m_lastError = 0;
  int m_lastErrno = 0;  // the errno behind m_lastError, for its text; 0: none
  std::string m_lastText;  // the last error's own text, when strerror's is not all there is to say
};
