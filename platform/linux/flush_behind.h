// FlushBehind: a thread that flushes a file to its medium while the writer goes on writing it. A disk with
// a write cache of its own (most, and every virtual disk) takes written blocks at once and writes them
// to the medium only when told to flush: without this, the image's last flush would wait for all of it
// at the end, while the copy (and the hash, which runs beside the copy) sits idle. Each time the writer
// has written another kFlushBytes since the last flush began, the thread flushes again.
//
// A flush consumes the write error it reports (a later flush of the same file would not see it): the first
// error is kept, and the writer takes it from Error() or Stop().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class FlushBehind {
 public:
  static constexpr std::uint64_t kFlushBytes = 16u << 20;

  // Flushes `fd`, which must stay open until Stop() has returned.
  explicit FlushBehind(int fd);
  ~FlushBehind();
  FlushBehind(const FlushBehind&) = delete;
  FlushBehind& operator=(const FlushBehind&) = delete;

  // The writer wrote `bytes` more.
  void Written(std::uint64_t bytes);
  // The errno of the first flush that failed, 0 while none has.
  int Error();
  // Waits for a flush under way, ends the thread and returns Error(). Later calls return it again.
  int Stop();

 private:
  void Run();

  const int m_fd;
  std::mutex m_mutex;
  std::condition_variable m_wakes;
  std::uint64_t m_written = 0;   // bytes written in all
  std::uint64_t m_flushed = 0;   // of them, those the last flush that began covered
  bool m_stop = false;
  int m_error = 0;
  std::thread m_thread;
};
