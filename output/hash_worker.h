// HashWorker: the SHA-256 of a stream of bytes, computed on a thread of its own beside the caller, so that
// the caller never waits for the hash while there is room to queue it. The worker hashes each buffer in
// place, slice by slice, while the caller does what it has to do with it (writes it); what the worker has
// not reached when that returns is copied into a ring of 16 MiB and hashed from there while the caller goes
// on. The caller waits only when the ring is full. Buffers under 64 KiB are hashed in the calling thread
// when nothing is queued. Between slices neither thread takes a lock: the progress and the ring's counters
// are atomics.
//
// A buffer of zeros (the free space a used-only dump does not read, an empty card) is neither hashed in
// place nor copied: the worker owes the hash that many zero bytes, at that point of the stream, and hashes
// them from a zero slice of its own, so that the caller goes on to its next read at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "output/byte_ring.h"
#include "storage/storage_services.h"
#include "output/sha256.h"

class HashWorker {
 public:
  // The ring's size: at the hash's 1.5 GB/s, about 10 ms of hashing, two blocks of the dialog's.
  static constexpr std::size_t kRingBytes = 16u << 20;
  // The worker hashes (and the caller queues) at most this much at a time.
  static constexpr DWORD kSliceBytes = 256 * 1024;
  // Writes shorter than this are hashed in the calling thread when nothing is queued.
  static constexpr DWORD kInlineBytes = 64 * 1024;

  // `ringBytes`: the ring's size (tests make it small).
  explicit HashWorker(std::size_t ringBytes = kRingBytes);
  ~HashWorker();
  HashWorker(const HashWorker&) = delete;
  HashWorker& operator=(const HashWorker&) = delete;

  // Whether the digest can be made (the library that makes it loads on first use, see Sha256Available);
  // false with the reason in `error`. The digest is made by the first call of this or of Hash, so that a
  // worker made while the library still loads on the warm-up's thread does not wait for it.
  bool Ready(std::string& error);
  // The stream's first bytes were hashed elsewhere: the digest goes on from `state`, which holds them.
  // Only before anything is given to hash.
  void GoOnFrom(Sha256 state) { m_hash.emplace(std::move(state)); }
  // Hashes the next `length` bytes of the stream while `meanwhile` runs; when this returns the caller may
  // change or reuse the bytes. Without `meanwhile`, bytes of 64 KiB and more are queued at once. Throws
  // std::runtime_error where Ready would have said false.
  void Hash(const BYTE* bytes, DWORD length, const std::function<void()>& meanwhile);
  // Waits for every byte given and returns the stream's digest as hex digits; nothing may be given after.
  // With `dropOwedZeros` (an abort: a long run of zeros would hold up a Ctrl-C) the zeros still owed are
  // not hashed, and the digest is empty when there were any, or when the digest could not be made.
  std::string Finish(bool dropOwedZeros = false);
  // Waits for every byte given and gives the digest itself, for a hash that goes on elsewhere (GoOnFrom);
  // nothing may be given after. Nothing where the digest cannot be made.
  std::optional<Sha256> TakeDigest();

 private:
  // The worker.
  void Run();
  bool HashFromRing();   // one slice of owed zeros or from the ring; false when both are empty
  bool HashInPlace();    // one slice of the block being written; false when there is none to hash
  bool HasWork() const;
  // The caller.
  void Open(const BYTE* bytes, DWORD length);  // the worker may hash `bytes` in place from now on
  DWORD Close();                               // ... no longer: returns how much of it the worker hashed
  void Queue(const BYTE* bytes, std::size_t length);  // into the ring, waiting for room when it is full
  void OweZeros(std::uint64_t length);  // `length` zeros after everything queued so far
  bool ZerosOwed();
  void WakeWorker();
  void WakeCaller();
  void Stop();

  // Made by the caller before it gives the worker anything; then updated by the worker, or by the caller
  // while the worker has nothing to hash.
  std::optional<Sha256> m_hash;
  ByteRing m_ring;

  // The block being written, hashed in place. m_claim holds the block's number (high half) and where its
  // next slice starts (low half; kClosed: no block): the worker claims a slice by moving the start on with
  // compare-and-swap, the caller closes the block by swapping kClosed in, so that a slice is either claimed
  // before the close (and the caller waits for it) or not at all.
  static constexpr std::uint32_t kClosed = 0xFFFFFFFFu;
  std::atomic<std::uint64_t> m_claim{kClosed};
  std::atomic<const BYTE*> m_block{nullptr};
  std::atomic<DWORD> m_blockLength{0};
  std::atomic<DWORD> m_blockHashed{0};   // the end of the last slice of the block the worker finished
  std::uint32_t m_blockNumber = 0;       // the caller's

  // Runs of zeros owed to the hash, each at the point of the stream where it was given (in the ring's
  // bytes: the worker hashes a run when it has taken every byte queued before it).
  struct ZeroRun {
    std::uint64_t at;
    std::uint64_t left;
  };
  std::mutex m_zerosMutex;
  std::deque<ZeroRun> m_zeros;
  std::atomic<std::uint64_t> m_zerosOwed{0};  // bytes in m_zeros, read without the lock
  bool m_zerosDropped = false;

  std::mutex m_mutex;              // taken only to sleep and to wake
  std::condition_variable m_workerWakes;
  std::condition_variable m_callerWakes;
  std::atomic<bool> m_workerSleeps{false};
  std::atomic<bool> m_callerWaits{false};
  std::atomic<std::size_t> m_roomWanted{0};  // the free bytes in the ring the waiting caller wants
  std::atomic<bool> m_quit{false};
  std::thread m_worker;
};
