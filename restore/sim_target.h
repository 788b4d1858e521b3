// SimTarget: a simulated device to restore to, in memory, with the faults real cards have: writes that fail
// in a byte range, writes to a range that are silently dropped, a card smaller than it claims (whose writes
// past its real size land at the start again, as fake cards do), and a card pulled out after some writes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "restore/byte_range.h"
#include "restore/restore_target.h"

struct SimTargetFaults {
  // Writes touching [failFrom, failTo) fail with an I/O error.
  std::uint64_t failFrom = 0, failTo = 0;
  // Writes to [dropFrom, dropTo) succeed but change nothing (once: `dropOnce` lets a second write through).
  std::uint64_t dropFrom = 0, dropTo = 0;
  bool dropOnce = false;
  // Nonzero: the bytes the card really holds; it claims its full size, and addresses wrap at this size.
  std::uint64_t realBytes = 0;
  // Nonzero: the card is gone after this many successful writes and zeroings; every call fails then.
  int vanishAfter = 0;
  // Nonzero: the flush with this number (counted from 1) and every one after it fail with an I/O error.
  int failFlushesFrom = 0;
};

class SimTarget : public RestoreTarget {
 public:
  // A card of `sizeBytes` holding `fill` everywhere (old data a restore must not leave behind).
  SimTarget(std::string name, std::uint64_t sizeBytes, std::uint8_t fill = 0xA5, SimTargetFaults faults = {},
            std::uint32_t sectorSize = 512);

  const std::string& Name() const override { return m_name; }
  TargetIdentity Identity() const override;
  std::uint32_t SectorSize() const override { return m_sectorSize; }
  bool WriteAt(std::uint64_t offset, const void* bytes, std::size_t length, Failure& error) override;
  bool ZeroRange(std::uint64_t offset, std::uint64_t length, Failure& error) override;
  bool Flush(Failure& error) override;
  bool ReadBack(std::uint64_t offset, void* bytes, std::size_t length, Failure& error) override;

  // The medium's bytes, as a test reads them.
  std::vector<std::uint8_t> Bytes() const;
  int Writes() const;
  int Flushes() const;
  // The offsets of the writes and zeroings, in the order they reached the card.
  std::vector<std::uint64_t> WriteOrder() const;
  // The ranges asked to be zeroed (ZeroRange), in the order asked.
  std::vector<ByteRange> Zeroings() const;

 private:
  bool Store(std::uint64_t offset, const std::uint8_t* bytes, std::uint64_t length, Failure& error);
  bool Check(std::uint64_t offset, std::uint64_t length, Failure& error) const;

  std::string m_name;
  std::uint64_t m_size;
  std::uint32_t m_sectorSize;
  SimTargetFaults m_faults;
  mutable std::mutex m_mutex;
  std::vector<std::uint8_t> m_medium;
  std::vector<std::uint64_t> m_order;
  std::vector<ByteRange> m_zeroings;
  int m_writes = 0, m_flushes = 0;
  bool m_dropped = false;
  bool m_gone = false;
};
