// The simulated restore target: an in-memory medium with injected faults.
#include "restore/sim_target.h"

#include <algorithm>
#include <cstring>

SimTarget::SimTarget(std::string name, std::uint64_t sizeBytes, std::uint8_t fill, SimTargetFaults faults,
                     std::uint32_t sectorSize)
    : m_name(std::move(name)), m_size(sizeBytes), m_sectorSize(sectorSize), m_faults(faults),
      m_medium(faults.realBytes ? faults.realBytes : sizeBytes, fill) {}

TargetIdentity SimTarget::Identity() const {
  return {"Simulated card", "SIM-" + m_name, m_size, 0};
}

bool SimTarget::Check(std::uint64_t offset, std::uint64_t length, Failure& error) const {
  if (m_gone) {
    error = {"No such device", true};
    return false;
  }
  // Bounds are checked against the claimed size, not the medium. Testing length > m_size - offset
  // avoids overflow in offset + length.
  if (offset % m_sectorSize || length % m_sectorSize || offset > m_size || length > m_size - offset) {
    error = {"Invalid argument", false};
    return false;
  }
  return true;
}

bool SimTarget::Store(std::uint64_t offset, const std::uint8_t* bytes, std::uint64_t length, Failure& error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!Check(offset, length, error)) return false;
  // The fail window is active only when failTo > failFrom. A request overlapping it by any byte
  // fails whole, before anything is stored or recorded.
  if (m_faults.failTo > m_faults.failFrom && offset < m_faults.failTo && offset + length > m_faults.failFrom) {
    error = {"Input/output error", false};
    return false;
  }
  m_order.push_back(offset);
  const std::uint64_t real = m_medium.size();
  for (std::uint64_t i = 0; i < length; ++i) {
    const std::uint64_t at = offset + i;
    // Bytes in the drop window are silently skipped. With dropOnce, only stores up to the first
    // one that overlaps the window drop.
    if (at >= m_faults.dropFrom && at < m_faults.dropTo && !(m_faults.dropOnce && m_dropped)) continue;
    // Addresses wrap at the real medium's size: with 8 MiB real, a write at 9 MiB lands at 1 MiB.
    // A null buffer stores zeros (ZeroRange).
    m_medium[at % real] = bytes ? bytes[i] : 0;
  }
  if (offset < m_faults.dropTo && offset + length > m_faults.dropFrom) m_dropped = true;
  ++m_writes;
  // The store that reaches vanishAfter still succeeds. Every later Check and Flush then fails with
  // vanished set.
  if (m_faults.vanishAfter && m_writes >= m_faults.vanishAfter) m_gone = true;
  return true;
}

bool SimTarget::WriteAt(std::uint64_t offset, const void* bytes, std::size_t length, Failure& error) {
  return Store(offset, static_cast<const std::uint8_t*>(bytes), length, error);
}

bool SimTarget::ZeroRange(std::uint64_t offset, std::uint64_t length, Failure& error) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The zeroing is logged under its own lock before Store, so it is recorded even when Store
    // then fails.
    m_zeroings.push_back({offset, length});
  }
  return Store(offset, nullptr, length, error);
}

bool SimTarget::Flush(Failure& error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_gone) {
    error = {"No such device", true};
    return false;
  }
  // m_flushes + 1 is this flush's number, so flush number failFlushesFrom fails. Failed flushes
  // are not counted, so each one after it fails too.
  if (m_faults.failFlushesFrom && m_flushes + 1 >= m_faults.failFlushesFrom) {
    error = {"Input/output error", false};
    return false;
  }
  ++m_flushes;
  return true;
}

bool SimTarget::ReadBack(std::uint64_t offset, void* bytes, std::size_t length, Failure& error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!Check(offset, length, error)) return false;
  const std::uint64_t real = m_medium.size();
  auto* out = static_cast<std::uint8_t*>(bytes);
  // Reads wrap like writes, so a write that landed at a lower address shows up there on read-back.
  for (std::size_t i = 0; i < length; ++i) out[i] = m_medium[(offset + i) % real];
  return true;
}

std::vector<std::uint8_t> SimTarget::Bytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_medium;
}

int SimTarget::Writes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_writes;
}

int SimTarget::Flushes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_flushes;
}

std::vector<ByteRange> SimTarget::Zeroings() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_zeroings;
}

std::vector<std::uint64_t> SimTarget::WriteOrder() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_order;
}
