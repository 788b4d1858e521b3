// Gathering small blocks into large writes: a copy in 512-byte blocks still reaches the medium in large ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class WriteGather {
 public:
  // Receives one large write; returns false to fail the Add or Flush that made it.
  using Emit = std::function<bool(const std::uint8_t* data, std::size_t n)>;

  // Writes shorter than `small` are gathered into writes of `capacity` bytes.
  WriteGather(std::size_t capacity, std::size_t small) : m_capacity(capacity), m_small(small) {}

  // Writes of at least `small` bytes that meet an empty buffer pass straight through, uncopied; smaller
  // ones are copied into the buffer, which is emitted whenever it is full. The buffer is allocated on the
  // first small write only.
  bool Add(const std::uint8_t* data, std::size_t n, const Emit& emit);
  // Emits what the buffer holds.
  bool Flush(const Emit& emit);
  std::size_t Pending() const { return m_used; }

 private:
  std::size_t m_capacity;
  std::size_t m_small;
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_used = 0;
};
