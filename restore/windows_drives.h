// WindowsDrives: the Windows calls the restore backend makes on physical drives and their volumes, in
// standard C++ types; the host's implementation calls the system (win_calls), tests give a drive in memory
// or a file standing in for one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WindowsDriveInfo {
  std::uint32_t sectorSize = 0;
  std::uint64_t bytes = 0;
  std::string model;   // the product name; empty when not known
  std::string serial;  // empty when not known
  bool removable = false;  // its medium can be taken out (a card reader, most USB sticks)
};

struct WindowsVolumeInfo {
  std::string device;                    // "\\?\Volume{...}" (no trailing backslash): what is opened to lock it
  std::vector<std::uint32_t> disks;      // the physical drives it lies on
  std::vector<std::string> mountPoints;  // "D:\", "C:\cards\a\"; empty when it is mounted nowhere
  std::string fileSystem, label;         // empty when not known
  std::uint64_t offset = 0;              // where its first extent starts on its drive
  std::uint64_t bytes = 0;               // its extents on the drives together
};

// Every call that can fail returns false (or kNoHandle) with the system's error code in `error`.
class WindowsDrives {
 public:
  using Handle = std::intptr_t;
  static constexpr Handle kNoHandle = -1;

  virtual ~WindowsDrives() = default;
  // What physical drive `number` is, asked without opening it for writing.
  virtual bool Describe(std::uint32_t number, WindowsDriveInfo& info, std::uint32_t& error) = 0;
  // Every volume of the system, with the drives it lies on.
  virtual std::vector<WindowsVolumeInfo> Volumes() = 0;
  // The physical drives that hold the file or folder `path` (UTF-8); empty when not known.
  virtual std::vector<std::uint32_t> DisksOfPath(const std::string& path) = 0;
  // The folder the running system lives in ("C:\Windows").
  virtual std::string SystemFolder() = 0;

  // Opens the volume for locking, locks it (no other handle may then use it) and dismounts its file system.
  virtual Handle OpenVolume(const std::string& device, std::uint32_t& error) = 0;
  virtual bool LockVolume(Handle volume, std::uint32_t& error) = 0;
  virtual bool DismountVolume(Handle volume, std::uint32_t& error) = 0;
  virtual bool UnlockVolume(Handle volume, std::uint32_t& error) = 0;

  // Opens the drive unbuffered and written through; offsets, lengths and buffers are then aligned to its
  // sector size. Reads and writes may come from several threads at once.
  virtual Handle OpenDrive(std::uint32_t number, std::uint32_t& error) = 0;
  virtual bool ReadAt(Handle drive, std::uint64_t offset, void* bytes, std::uint32_t length, std::uint32_t& got,
                      std::uint32_t& error) = 0;
  virtual bool WriteAt(Handle drive, std::uint64_t offset, const void* bytes, std::uint32_t length,
                       std::uint32_t& written, std::uint32_t& error) = 0;
  virtual bool Flush(Handle drive, std::uint32_t& error) = 0;
  // Tells the system to read the drive's partition table again (after a restore wrote a new one).
  virtual void Rescan(std::uint32_t number) = 0;
  virtual void Close(Handle handle) = 0;
  // The system's text for an error code.
  virtual std::string ErrorText(std::uint32_t code) = 0;
  virtual void Wait(std::uint32_t milliseconds) = 0;
};

// The drives the restore backend uses: the host's, unless a test put others in their place.
WindowsDrives& HostWindowsDrives();
// Puts `drives` in the place of the host's (null: the host's again); for tests.
void UseWindowsDrives(WindowsDrives* drives);
