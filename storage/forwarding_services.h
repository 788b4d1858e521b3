// ForwardingServices: a layer around the system-services seam. Every operation passes through to an inner
// StorageServices; a layer derives from it and overrides only the operations it changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/storage_services.h"

// Holds a reference, not ownership, so the inner services must outlive the layer. Each override
// passes its arguments unchanged and returns the inner result; a derived layer overrides only what
// it alters and reaches the original through Inner().
class ForwardingServices : public StorageServices {
 public:
  // Takes any StorageServices, including the real system one, as the layer's inner side.
  explicit ForwardingServices(StorageServices& inner) : m_inner(inner) {}
  // A layer given another layer wraps it. Without this the implicit copy constructor would be the better
  // match for `ForwardingServices(layer)` and would copy the inner reference, silently leaving that layer out.
  explicit ForwardingServices(ForwardingServices& inner) : m_inner(inner) {}
  // With copying deleted, a const layer passed to the constructor fails to compile instead of
  // being copied; assignment could not reseat the reference member anyway.
  ForwardingServices(const ForwardingServices&) = delete;
  ForwardingServices& operator=(const ForwardingServices&) = delete;

  HANDLE FindFirstStore(STOREINFO* info) override { return m_inner.FindFirstStore(info); }
  BOOL FindNextStore(HANDLE search, STOREINFO* info) override { return m_inner.FindNextStore(search, info); }
  BOOL FindCloseStore(HANDLE search) override { return m_inner.FindCloseStore(search); }
  HANDLE OpenStore(const CString& deviceName) override { return m_inner.OpenStore(deviceName); }
  HANDLE FindFirstPartition(HANDLE store, PARTINFO* info) override { return m_inner.FindFirstPartition(store, info); }
  BOOL FindNextPartition(HANDLE search, PARTINFO* info) override { return m_inner.FindNextPartition(search, info); }
  BOOL FindClosePartition(HANDLE search) override { return m_inner.FindClosePartition(search); }
  // All seven arguments are forwarded as given, including the buffers and the bytesReturned out
  // pointer.
  BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* bytesReturned) override {
    return m_inner.DeviceIoControl(device, code, in, inSize, out, outSize, bytesReturned);
  }
  // Returns nothing, so a layer has no result to pass back, only the call itself.
  void NoteCopyRange(HANDLE source, std::uint64_t firstSector, std::uint64_t sectorCount,
                     DWORD sectorSize) override {
    m_inner.NoteCopyRange(source, firstSector, sectorCount, sectorSize);
  }
  HANDLE CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                    DWORD attributes) override {
    return m_inner.CreateFile(name, access, shareMode, disposition, attributes);
  }
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written) override {
    return m_inner.WriteFile(file, buffer, length, written);
  }
  BOOL FlushFileBuffers(HANDLE file) override { return m_inner.FlushFileBuffers(file); }
  BOOL SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* newPosition, DWORD moveMethod) override {
    return m_inner.SetFilePointerEx(file, distance, newPosition, moveMethod);
  }
  BOOL SetEndOfFile(HANDLE file) override { return m_inner.SetEndOfFile(file); }
  BOOL CloseHandle(HANDLE handle) override { return m_inner.CloseHandle(handle); }
  BOOL MoveFileEx(const CString& existing, const CString& newName, DWORD flags) override {
    return m_inner.MoveFileEx(existing, newName, flags);
  }
  BOOL DeleteFile(const CString& name) override { return m_inner.DeleteFile(name); }
  BOOL GetDiskFreeSpaceEx(const CString& folder, std::uint64_t* freeToCaller, std::uint64_t* total,
                          std::uint64_t* totalFree) override {
    return m_inner.GetDiskFreeSpaceEx(folder, freeToCaller, total, totalFree);
  }
  LONG RegOpenKeyEx(HKEY root, const CString& subKey, DWORD options, DWORD access, HKEY* key) override {
    return m_inner.RegOpenKeyEx(root, subKey, options, access, key);
  }
  LONG RegQueryValueEx(HKEY key, const CString& valueName, DWORD* type, BYTE* data, DWORD* size) override {
    return m_inner.RegQueryValueEx(key, valueName, type, data, size);
  }
  LONG RegCloseKey(HKEY key) override { return m_inner.RegCloseKey(key); }
  // Fills `status` through the inner services; the layer adds nothing.
  void GlobalMemoryStatus(MEMORYSTATUS* status) override { m_inner.GlobalMemoryStatus(status); }
  // Allocate and Release both go to the same inner services, so a block from one layer's Allocate
  // is released where it was allocated.
  void* Allocate(std::size_t size) override { return m_inner.Allocate(size); }
  void Release(void* block) override { m_inner.Release(block); }
  // Reports the inner services' last error, so an override that fails on its own, without calling
  // the inner side, leaves this value as the inner side last set it.
  DWORD GetLastError() override { return m_inner.GetLastError(); }
  CString FormatMessage(DWORD flags, DWORD code, DWORD languageId) override {
    return m_inner.FormatMessage(flags, code, languageId);
  }

 protected:
  // Lets a derived layer call the wrapped operation from its own override.
  StorageServices& Inner() { return m_inner; }

 private:
  // Bound once at construction and never changed.
  StorageServices& m_inner;
};
