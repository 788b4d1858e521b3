// The free space a dump leaves on its destination, and when to read that space again as a margin shrinks.
#pragma once

#include <cstdint>

// What a dump leaves free on a file system of `totalBytes`: 1% of it, at most 1 GiB.
std::uint64_t ReserveBytes(std::uint64_t totalBytes);

// The bytes that may still be written into one folder above its reserve. A reading of the free space
// gives the margin; writes draw on it, and the space is read again once half of that margin is used, so
// readings grow frequent only as the margin shrinks (and other writers on the same file system are
// noticed in time). A write is refused only on a fresh reading.
class SpaceBudget {
 public:
  // Whether a write of `bytes` needs a fresh reading first.
  bool NeedsReading(std::uint64_t bytes) const;
  // A reading of the folder's file system: bytes free to this caller and its size.
  void Read(std::uint64_t freeBytes, std::uint64_t totalBytes);
  // The space could not be read: writes pass (the file system still ends them when full) and the space is
  // read again after kUnknownBytes.
  void Unknown();
  // Whether a write of `bytes` stays above the reserve; call right after a reading.
  bool Fits(std::uint64_t bytes) const;
  void Use(std::uint64_t bytes) { m_used += bytes; }

  std::uint64_t Reserve() const { return m_reserve; }

  static constexpr std::uint64_t kUnknownBytes = 64ull << 20;

 private:
  bool m_read = false;
  bool m_known = false;
  std::uint64_t m_margin = 0;   // free bytes above the reserve at the last reading
  std::uint64_t m_reserve = 0;
  std::uint64_t m_used = 0;     // written since the last reading
};
