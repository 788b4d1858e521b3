// FlushBehind: the flushing thread and its hand-over with the writer.
#include "platform/linux/flush_behind.h"

#include <cerrno>

#include "platform/linux/host_syscalls.h"

FlushBehind::FlushBehind(int fd) : m_fd(fd), m_thread([this] { Run(); }) {}

FlushBehind::~FlushBehind() { Stop(); }

void FlushBehind::Written(std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_written += bytes;
  if (m_written - m_flushed >= kFlushBytes) m_wakes.notify_one();
}

int FlushBehind::Error() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_error;
}

int FlushBehind::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wakes.notify_one();
  if (m_thread.joinable()) m_thread.join();
  return Error();
}

void FlushBehind::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wakes.wait(lock, [this] { return m_stop || m_written - m_flushed >= kFlushBytes; });
    // After a failure the file is not flushed again: its writer fails at its next write.
    if (m_stop || m_error != 0) return;
    m_flushed = m_written;
    lock.unlock();
    const int error = Sys().fsync(m_fd) == 0 ? 0 : errno;
    lock.lock();
    if (error != 0 && error != EINTR) m_error = error;
  }
}
