// RestoreTarget: the device a restore writes, as the restore engine sees it (the target seam). The host's
// block devices and a simulated device with faults implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What names a device for the user and tells whether it is still the device the user chose.
struct TargetIdentity {
  std::string model;
  std::string serial;
  std::uint64_t sizeBytes = 0;
  std::uint64_t deviceNumber = 0;  // the kernel's device number; 0 where there is none

  bool operator==(const TargetIdentity&) const = default;
};

// Every operation returns true on success; on failure false with the reason in `error` (the system's text).
// `vanished` in a failure says that the device is gone (unplugged), not that one request failed. Offsets and
// lengths of WriteAt, ZeroRange and ReadBack are multiples of SectorSize(). Operations may be called from
// several threads at once for ranges that do not overlap.
class RestoreTarget {
 public:
  struct Failure {
    std::string text;
    bool vanished = false;
  };

  virtual ~RestoreTarget() = default;
  // The name the user gave (/dev/sdX, or a simulated name).
  virtual const std::string& Name() const = 0;
  virtual TargetIdentity Identity() const = 0;
  // The smallest unit the device writes; buffers handed to WriteAt and ReadBack are aligned to 4096 bytes.
  virtual std::uint32_t SectorSize() const = 0;
  // Writes `length` bytes at `offset` past the page cache.
  virtual bool WriteAt(std::uint64_t offset, const void* bytes, std::size_t length, Failure& error) = 0;
  // Makes [offset, offset + length) read as zeros: the device's own zeroing where it has one, else written
  // zeros.
  virtual bool ZeroRange(std::uint64_t offset, std::uint64_t length, Failure& error) = 0;
  // Brings everything written so far to the medium and drops the device's cached pages.
  virtual bool Flush(Failure& error) = 0;
  // Reads `length` bytes at `offset` from the medium, past every cache the host keeps.
  virtual bool ReadBack(std::uint64_t offset, void* bytes, std::size_t length, Failure& error) = 0;
};
