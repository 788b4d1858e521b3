// Windows physical drives as restore targets: every volume on the drive locked and dismounted before the
// drive is opened, unbuffered written-through writes, written zeros, flush, unbuffered read-back, and the
// volumes unlocked when the target is closed.
#include "restore/host_target.h"

#include <cstring>
#include <new>
#include <vector>

#include "restore/windows_drive_facts.h"
#include "restore/windows_drives.h"

namespace {

using Handle = WindowsDrives::Handle;

// The largest request handed to the system at once (its lengths are 32-bit).
constexpr std::uint32_t kMaxRequest = std::uint32_t{64} << 20;
// A volume that another program is just closing can refuse the lock for a moment.
constexpr int kLockTries = 10;
constexpr std::uint32_t kLockPause = 100;

class WindowsDriveTarget : public RestoreTarget {
 public:
  WindowsDriveTarget(WindowsDrives& drives, std::string name, std::uint32_t number, Handle drive,
                     std::vector<Handle> locked, TargetIdentity id, std::uint32_t sector)
      : m_drives(drives), m_name(std::move(name)), m_number(number), m_drive(drive), m_locked(std::move(locked)),
        m_id(std::move(id)), m_sector(sector) {}

  // The drive is closed, then its volumes unlocked, then the system reads its (new) partition table.
  ~WindowsDriveTarget() override {
    m_drives.Close(m_drive);
    for (Handle volume : m_locked) {
      std::uint32_t error = 0;
      m_drives.UnlockVolume(volume, error);
      m_drives.Close(volume);
    }
    m_drives.Rescan(m_number);
  }

  const std::string& Name() const override { return m_name; }
  TargetIdentity Identity() const override { return m_id; }
  std::uint32_t SectorSize() const override { return m_sector; }

  bool WriteAt(std::uint64_t offset, const void* bytes, std::size_t length, Failure& failure) override {
    const char* from = static_cast<const char*>(bytes);
    while (length > 0) {
      const std::uint32_t ask = length < kMaxRequest ? static_cast<std::uint32_t>(length) : kMaxRequest;
      std::uint32_t written = 0, error = 0;
      if (!m_drives.WriteAt(m_drive, offset, from, ask, written, error)) {
        failure = FailureOf(error);
        return false;
      }
      if (written == 0) {
        failure = {"the drive took no byte at " + std::to_string(offset), false};
        return false;
      }
      from += written;
      offset += written;
      length -= written;
    }
    return true;
  }

  // Physical drives have no zeroing request that promises zeros: zeros are written.
  bool ZeroRange(std::uint64_t offset, std::uint64_t length, Failure& failure) override {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    void* zeros = ::operator new(kChunk, std::align_val_t{4096});
    std::memset(zeros, 0, kChunk);
    bool ok = true;
    while (ok && length > 0) {
      const std::size_t n = length < kChunk ? static_cast<std::size_t>(length) : kChunk;
      ok = WriteAt(offset, zeros, n, failure);
      offset += n;
      length -= n;
    }
    ::operator delete(zeros, std::align_val_t{4096});
    return ok;
  }

  bool Flush(Failure& failure) override {
    std::uint32_t error = 0;
    if (m_drives.Flush(m_drive, error)) return true;
    failure = FailureOf(error);
    return false;
  }

  // The handle is unbuffered: every read comes from the drive, never from the system's cache.
  bool ReadBack(std::uint64_t offset, void* bytes, std::size_t length, Failure& failure) override {
    char* to = static_cast<char*>(bytes);
    while (length > 0) {
      const std::uint32_t ask = length < kMaxRequest ? static_cast<std::uint32_t>(length) : kMaxRequest;
      std::uint32_t got = 0, error = 0;
      if (!m_drives.ReadAt(m_drive, offset, to, ask, got, error)) {
        failure = FailureOf(error);
        return false;
      }
      if (got == 0) {
        failure = {"the drive gave no byte at " + std::to_string(offset), false};
        return false;
      }
      to += got;
      offset += got;
      length -= got;
    }
    return true;
  }

 private:
  Failure FailureOf(std::uint32_t error) const { return {m_drives.ErrorText(error), DriveErrorVanished(error)}; }

  WindowsDrives& m_drives;
  std::string m_name;
  std::uint32_t m_number;
  Handle m_drive;
  std::vector<Handle> m_locked;
  TargetIdentity m_id;
  std::uint32_t m_sector;
};

// What to do about a refused open: volumes and drives are opened for writing by administrators only.
std::string AdminHint(std::uint32_t error) {
  return error == 5 ? " (writing a drive needs administrator rights: run Vorsk as administrator)" : "";  // ERROR_ACCESS_DENIED
}

// Where the user knows a volume from: its first mount point, else its device name.
std::string VolumeName(const WindowsVolumeInfo& v) { return v.mountPoints.empty() ? v.device : v.mountPoints.front(); }

void Release(WindowsDrives& drives, const std::vector<Handle>& locked) {
  for (Handle volume : locked) {
    std::uint32_t error = 0;
    drives.UnlockVolume(volume, error);
    drives.Close(volume);
  }
}

// Locks and dismounts every volume on drive `number`; false with the reason (and nothing left locked).
bool LockVolumesOf(WindowsDrives& drives, std::uint32_t number, std::vector<Handle>& locked, std::string& why) {
  for (const WindowsVolumeInfo& v : VolumesOnDrive(drives.Volumes(), number)) {
    std::uint32_t error = 0;
    const Handle volume = drives.OpenVolume(v.device, error);
    bool ok = volume != WindowsDrives::kNoHandle;
    for (int attempt = 1; ok && !drives.LockVolume(volume, error); ++attempt) {
      if (attempt == kLockTries) ok = false;
      else drives.Wait(kLockPause);
    }
    if (ok && !drives.DismountVolume(volume, error)) {
      std::uint32_t ignored = 0;
      drives.UnlockVolume(volume, ignored);
      ok = false;
    }
    if (!ok) {
      const bool opened = volume != WindowsDrives::kNoHandle;
      if (opened) drives.Close(volume);
      Release(drives, locked);
      locked.clear();
      why = opened ? "cannot lock and dismount its volume " + VolumeName(v) + ": " + drives.ErrorText(error) +
                         " (close the programs that use it)"
                   : "cannot open its volume " + VolumeName(v) + ": " + drives.ErrorText(error) + AdminHint(error);
      return false;
    }
    locked.push_back(volume);
  }
  return true;
}

}  // namespace

bool HostTargetIdentity(const std::string& path, TargetIdentity& identity, std::string& why) {
  const std::optional<std::uint32_t> number = PhysicalDriveNumber(path);
  if (!number) {
    why = "is not a physical drive (\\\\.\\PhysicalDriveN)";
    return false;
  }
  WindowsDrives& drives = HostWindowsDrives();
  WindowsDriveInfo info;
  std::uint32_t error = 0;
  if (!drives.Describe(*number, info, error)) {
    why = drives.ErrorText(error);
    return false;
  }
  identity = {info.model, info.serial, info.bytes, *number};
  return true;
}

std::unique_ptr<RestoreTarget> OpenHostTarget(const std::string& path, std::string& why, int) {
  const std::optional<std::uint32_t> number = PhysicalDriveNumber(path);
  if (!number) {
    why = "is not a physical drive (\\\\.\\PhysicalDriveN)";
    return nullptr;
  }
  WindowsDrives& drives = HostWindowsDrives();
  WindowsDriveInfo info;
  std::uint32_t error = 0;
  if (!drives.Describe(*number, info, error)) {
    why = drives.ErrorText(error);
    return nullptr;
  }
  // Buffers come aligned to 4096 bytes: a larger sector could not be written unbuffered from them.
  if (info.sectorSize == 0 || info.sectorSize > 4096 || (info.sectorSize & (info.sectorSize - 1)) != 0) {
    why = "has a sector size of " + std::to_string(info.sectorSize) + " bytes, which cannot be written";
    return nullptr;
  }
  std::vector<Handle> locked;
  if (!LockVolumesOf(drives, *number, locked, why)) return nullptr;
  const Handle drive = drives.OpenDrive(*number, error);
  if (drive == WindowsDrives::kNoHandle) {
    Release(drives, locked);
    why = drives.ErrorText(error) + AdminHint(error);
    return nullptr;
  }
  return std::make_unique<WindowsDriveTarget>(drives, path, *number, drive, std::move(locked),
                                              TargetIdentity{info.model, info.serial, info.bytes, *number},
                                              info.sectorSize);
}
