// EarlyFlush: a flush of the rescue's working file on a thread of its own. Flushing a file whose blocks
// were just written waits for the medium and for the file system's journal (tens of milliseconds on a
// disk with a write cache); the map may not be written before that flush is done, but the rescue's reads
// need not wait for it. The rescue starts an early flush where it would save the map, reads on, and saves
// the map (whose own flush through the services then finds nothing left to write) once this one is done.
//
// The result of the early flush is not used: a write error it meets is reported to every open file of the
// written file, so the flush through the services that always precedes the map reports it again.
#pragma once

#include <atomic>
#include <thread>

class EarlyFlush {
 public:
  EarlyFlush() = default;
  ~EarlyFlush() { Wait(); }
  EarlyFlush(const EarlyFlush&) = delete;
  EarlyFlush& operator=(const EarlyFlush&) = delete;

  // Starts flushing `fd` (which must stay open until Wait() has returned). False when no thread could be
  // had or a flush is already under way: the caller flushes as it would have.
  bool Start(int fd);
  // Whether a flush was started and has not been waited for.
  bool Started() const { return m_thread.joinable(); }
  // Whether the flush started is done (Wait() then returns at once).
  bool Done() const { return m_done.load(std::memory_order_acquire); }
  // Waits for the flush under way, if any.
  void Wait();

 private:
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};
