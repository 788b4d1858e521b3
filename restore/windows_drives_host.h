// SystemWindowsDrives: the WindowsDrives of this Windows machine, through win_calls.
#pragma once

#include "restore/windows_drives.h"

// Each override forwards to win_calls, turning UTF-8 into UTF-16 on the way in and back on the way
// out, and naming drives by number through PhysicalDriveName.
class SystemWindowsDrives : public WindowsDrives {
 public:
  // Describe and Rescan open a query handle of their own and close it themselves; handles from
  // OpenVolume and OpenDrive are given back to the caller, who releases them through Close.
  bool Describe(std::uint32_t number, WindowsDriveInfo& info, std::uint32_t& error) override;
  std::vector<WindowsVolumeInfo> Volumes() override;
  std::vector<std::uint32_t> DisksOfPath(const std::string& path) override;
  std::string SystemFolder() override;
  Handle OpenVolume(const std::string& device, std::uint32_t& error) override;
  bool LockVolume(Handle volume, std::uint32_t& error) override;
  bool DismountVolume(Handle volume, std::uint32_t& error) override;
  bool UnlockVolume(Handle volume, std::uint32_t& error) override;
  Handle OpenDrive(std::uint32_t number, std::uint32_t& error) override;
  bool ReadAt(Handle drive, std::uint64_t offset, void* bytes, std::uint32_t length, std::uint32_t& got,
              std::uint32_t& error) override;
  bool WriteAt(Handle drive, std::uint64_t offset, const void* bytes, std::uint32_t length, std::uint32_t& written,
               std::uint32_t& error) override;
  bool Flush(Handle drive, std::uint32_t& error) override;
  void Rescan(std::uint32_t number) override;
  void Close(Handle handle) override;
  std::string ErrorText(std::uint32_t code) override;
  void Wait(std::uint32_t milliseconds) override;
};
