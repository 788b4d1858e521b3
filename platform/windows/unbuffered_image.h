// An image file written unbuffered and through to the medium: every write the system sees is aligned
// in offset, length and memory, whatever the dialog hands over; a tail shorter than the alignment waits
// in an aligned block until more arrives or the file is flushed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows/win_calls.h"

class UnbufferedImage {
 public:
  explicit UnbufferedImage(win::Handle file) : m_file(file) {}
  ~UnbufferedImage();
  UnbufferedImage(const UnbufferedImage&) = delete;
  UnbufferedImage& operator=(const UnbufferedImage&) = delete;

  // Appends `length` bytes; false with the system's `error`. `written` counts what reached the file or
  // waits in the tail (all of it on success).
  bool Append(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t& written, std::uint32_t& error);
  // Writes the tail (padded to the alignment, then the file cut to its true size) and flushes the file.
  bool Flush(std::uint32_t& error);
  // Moves where the next Append writes. The file is written in order: only to its end or past it, where
  // the bytes between become zeros once something is appended after them or EndHere is called. False with
  // ERROR_NOT_SUPPORTED for a position before the end.
  bool MoveTo(std::uint64_t position, std::uint32_t& error);
  std::uint64_t Position() const { return m_position; }
  // Makes the file end at the position (the zeros up to it written).
  bool EndHere(std::uint32_t& error) { return Fill(error); }
  win::Handle File() const { return m_file; }

 private:
  bool Stage(std::uint32_t& error);
  bool Put(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t& written, std::uint32_t& error);
  // Appends zeros from the end of what was written up to the position.
  bool Fill(std::uint32_t& error);
  std::uint64_t End() const { return m_aligned + m_tail; }
  bool WriteWhole(std::uint64_t offset, const std::uint8_t* bytes, std::uint32_t length, std::uint32_t& error);

  win::Handle m_file;
  std::uint64_t m_aligned = 0;      // bytes before the tail: all written
  std::uint8_t* m_stage = nullptr;  // the tail, in an aligned block of kStage bytes
  std::size_t m_tail = 0;           // bytes in the tail
  std::uint64_t m_position = 0;     // where the next Append writes: End() or past it
  static constexpr std::size_t kStage = std::size_t{1} << 20;
};
