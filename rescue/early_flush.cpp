// EarlyFlush: fsync on a thread, and the wait for it.
#include "rescue/early_flush.h"

#include <unistd.h>

#include <system_error>

bool EarlyFlush::Start(int fd) {
  if (m_thread.joinable() || fd < 0) return false;
  m_done.store(false, std::memory_order_relaxed);
  try {
    m_thread = std::thread([this, fd] {
      ::fsync(fd);
      m_done.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void EarlyFlush::Wait() {
  if (m_thread.joinable()) m_thread.join();
}
