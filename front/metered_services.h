// A pass-through of the system services that counts the bytes the copy writes, for the progress line.
#pragma once

#include <cstdint>

#include "storage/forwarding_services.h"

class MeteredServices : public ForwardingServices {
 public:
  using ForwardingServices::ForwardingServices;
  std::uint64_t BytesWritten() const { return m_written; }
  // The bytes of the last write: the block the dialog's progress bar does not count yet when it moves.
  std::uint64_t LastWrite() const { return m_last; }

  BOOL WriteFile(HANDLE f, const void* b, DWORD l, DWORD* w) override {
    DWORD local = 0;
    const BOOL ok = Inner().WriteFile(f, b, l, w ? w : &local);
    m_last = w ? *w : local;
    m_written += m_last;
    return ok;
  }

 private:
  std::uint64_t m_written = 0;
  std::uint64_t m_last = 0;
};
