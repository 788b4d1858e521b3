// Aligned, unbuffered writes of an image file.
#include "platform/windows/unbuffered_image.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t kAlign = win::kWriteAlignment;
}

UnbufferedImage::~UnbufferedImage() { win::FreePages(m_stage); }

bool UnbufferedImage::WriteWhole(std::uint64_t offset, const std::uint8_t* bytes, std::uint32_t length,
                                 std::uint32_t& error) {
  std::uint32_t done = 0;
  while (done < length) {
    std::uint32_t n = 0;
    if (!win::WriteAt(m_file, offset + done, bytes + done, length - done, n, error)) return false;
    if (n == 0) {
      error = 112;  // ERROR_DISK_FULL: the medium took nothing more
      return false;
    }
    done += n;
  }
  return true;
}

// Writes the whole aligned part of the tail and keeps the rest at the start of the block.
bool UnbufferedImage::Stage(std::uint32_t& error) {
  const std::size_t whole = m_tail / kAlign * kAlign;
  if (whole == 0) return true;
  if (!WriteWhole(m_aligned, m_stage, static_cast<std::uint32_t>(whole), error)) return false;
  m_aligned += whole;
  std::memmove(m_stage, m_stage + whole, m_tail - whole);
  m_tail -= whole;
  return true;
}

bool UnbufferedImage::Append(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t& written,
                             std::uint32_t& error) {
  written = 0;
  if (!Fill(error)) return false;
  const bool ok = Put(bytes, length, written, error);
  m_position = End();
  return ok;
}

bool UnbufferedImage::MoveTo(std::uint64_t position, std::uint32_t& error) {
  if (position < End()) {
    error = 50;  // ERROR_NOT_SUPPORTED
    return false;
  }
  m_position = position;
  return true;
}

bool UnbufferedImage::Fill(std::uint32_t& error) {
  alignas(kAlign) static const std::uint8_t kZeros[1 << 16] = {};
  while (End() < m_position) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(sizeof kZeros, m_position - End()));
    std::uint32_t written = 0;
    if (!Put(kZeros, n, written, error)) return false;
  }
  return true;
}

bool UnbufferedImage::Put(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t& written,
                          std::uint32_t& error) {
  // The common case: nothing waiting, an aligned block from the dialog's own buffer.
  const bool alignedMemory = reinterpret_cast<std::uintptr_t>(bytes) % kAlign == 0;
  if (m_tail == 0 && alignedMemory) {
    const auto whole = static_cast<std::uint32_t>(length / kAlign * kAlign);
    if (whole > 0) {
      if (!WriteWhole(m_aligned, bytes, whole, error)) return false;
      m_aligned += whole;
      written = whole;
    }
  }
  if (written == length) return true;
  if (!m_stage) {
    m_stage = static_cast<std::uint8_t*>(win::AllocatePages(kStage, error));
    if (!m_stage) return false;
  }
  while (written < length) {
    const std::size_t n = std::min<std::size_t>(kStage - m_tail, length - written);
    std::memcpy(m_stage + m_tail, bytes + written, n);
    m_tail += n;
    written += static_cast<std::uint32_t>(n);
    if (!Stage(error)) return false;
  }
  return true;
}

bool UnbufferedImage::Flush(std::uint32_t& error) {
  if (m_tail > 0) {
    // The tail goes out padded to a whole unit; the file is then cut back to its true size. The tail
    // stays in the block, so that a later append rewrites the same unit.
    const std::size_t padded = (m_tail + kAlign - 1) / kAlign * kAlign;
    std::memset(m_stage + m_tail, 0, padded - m_tail);
    if (!WriteWhole(m_aligned, m_stage, static_cast<std::uint32_t>(padded), error)) return false;
    if (!win::SetSize(m_file, m_aligned + m_tail, error)) return false;
  }
  return win::Flush(m_file, error);
}
