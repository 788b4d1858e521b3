// ByteRing: a circular buffer of bytes between one thread that puts bytes in and one that takes them out,
// without a lock: each side moves its own counter, and sees the other's.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "output/huge_page_memory.h"
#include "storage/storage_services.h"

class ByteRing {
 public:
  // The memory is taken on the first Put: a ring that is never used costs none.
  explicit ByteRing(std::size_t capacity) : m_capacity(capacity) {}

  std::size_t Capacity() const { return m_capacity; }
  bool Empty() const { return m_in.load() == m_out.load(); }
  std::size_t Free() const { return m_capacity - static_cast<std::size_t>(m_in.load() - m_out.load()); }
  // Bytes ever put in, and ever taken out: positions in the stream that passed through the ring.
  std::uint64_t PutTotal() const { return m_in.load(); }
  std::uint64_t TakenTotal() const { return m_out.load(); }

  // The putting thread: where up to `most` next bytes go, as one run (the run ends where the ring wraps or
  // is full; length 0 when it is full). Put() then makes `length` of them (at most the run's) visible.
  BYTE* Room(std::size_t most, std::size_t* length) {
    if (!m_bytes) {
      m_bytes.reset(static_cast<BYTE*>(huge_pages::AllocateBlock(m_capacity)));
      if (!m_bytes) throw std::bad_alloc();
    }
    const std::uint64_t in = m_in.load();
    const std::size_t free = m_capacity - static_cast<std::size_t>(in - m_out.load());
    const std::size_t at = static_cast<std::size_t>(in % m_capacity);
    *length = std::min({most, free, m_capacity - at});
    return m_bytes.get() + at;
  }
  void Put(std::size_t length) { m_in.store(m_in.load() + length); }

  // The taking thread: the next up to `most` bytes, as one run (length 0 when the ring is empty).
  // Take() then frees `length` of them (at most the run's) for the putting thread.
  const BYTE* Next(std::size_t most, std::size_t* length) const {
    const std::uint64_t out = m_out.load();
    const std::size_t held = static_cast<std::size_t>(m_in.load() - out);
    const std::size_t at = static_cast<std::size_t>(out % m_capacity);
    *length = std::min({most, held, m_capacity - at});
    return *length ? m_bytes.get() + at : nullptr;
  }
  void Take(std::size_t length) { m_out.store(m_out.load() + length); }

 private:
  const std::size_t m_capacity;
  std::unique_ptr<BYTE, huge_pages::BlockFree> m_bytes;  // not cleared: a page is touched only when bytes first pass through it
  std::atomic<std::uint64_t> m_in{0};   // bytes ever put in (moved by the putting thread only)
  std::atomic<std::uint64_t> m_out{0};  // bytes ever taken out (moved by the taking thread only)
};
