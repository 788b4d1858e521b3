// HashStage: computes the SHA-256 of the image's bytes on a second thread, beside the copy: the worker hashes
// a block in place while the next stage writes it, and whatever it has not reached when the write returns
// (at most 4 MiB: the caller waits until it is no more) is copied aside and hashed while the caller reads
// the next block. Blocks under 64 KiB are hashed in the calling thread. Between slices the worker takes
// no lock: its progress and the caller's wishes are atomics.
//
// A block of zeros (free space left unread by the used-only layer, an empty card) is neither copied nor
// waited for: the worker owes the hash that many zero bytes and hashes them from a zero slice of its own
// once it has hashed what came before, while the caller reads on. Only the next block with data waits
// for them, so a long run of zeros is hashed while the device reads what follows it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/output_stage.h"
#include "output/sha256.h"

class HashStage : public OutputStage {
 public:
  // `digest` receives the hex digest when the stage finishes, or when it is aborted with every byte hashed
  // also in the file (empty otherwise).
  HashStage(std::unique_ptr<OutputStage> next, std::string& digest);
  ~HashStage() override;

  BOOL Write(const BYTE* bytes, DWORD length, DWORD* written, StageError& error) override;
  BOOL Finish(StageError& error) override;
  void Abort() override;

 private:
  void Run();
  void Stop();

  // Writes shorter than this are hashed in the calling thread.
  static constexpr DWORD kInlineBytes = 64 * 1024;
  // Hands bytes to the worker; the worker must be idle.
  void Post(const BYTE* bytes, DWORD length);
  // Takes the job back from the worker (it stops at its next slice) and returns how far it hashed.
  DWORD Reclaim(std::unique_lock<std::mutex>& lock);
  // Waits, holding `lock`, until the worker has hashed everything it was given.
  void WaitIdle(std::unique_lock<std::mutex>& lock);

  std::unique_ptr<OutputStage> m_next;
  std::string& m_digest;
  Sha256 m_hash;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  const BYTE* m_job = nullptr;  // the bytes being hashed; nullptr when the worker is idle
  DWORD m_jobLength = 0;
  // Read and written by both threads without the lock (the worker takes it only to sleep, to wake the
  // caller and to end a job).
  std::atomic<DWORD> m_hashed{0};         // bytes of the job hashed so far
  std::atomic<bool> m_reclaim{false};     // the caller wants the job back: stop at the next slice
  std::atomic<bool> m_callerWaits{false}; // the caller waits until the job's rest is small enough to copy
  // Zero bytes the worker owes the hash after its job: added by the caller under the lock, taken off by
  // the worker slice by slice.
  std::atomic<std::uint64_t> m_zeros{0};
  // The dump was aborted: the zeros owed are not hashed (a long run would hold up a Ctrl-C), and the
  // digest then describes no file.
  std::atomic<bool> m_abandonZeros{false};
  bool m_zerosAbandoned = false;  // by the worker, under the lock
  bool m_quit = false;
  bool m_partial = false;       // a write failed or came back short
  std::vector<BYTE> m_aside;    // the unhashed rest of the last block, which the caller reuses
  std::thread m_worker;
};
