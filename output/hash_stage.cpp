// The hashing stage: the worker thread hashes each block in slices, in place during its write and from a
// copy of the rest after it, so that hashing overlaps both the write and the next read.
#include "output/hash_stage.h"

#include <algorithm>
#include <cstring>

#include "output/zero_runs.h"

namespace {
// Between two slices the worker looks whether the caller wants the block back: a slice takes well under
// a millisecond, which is as long as a caller ever waits for it.
constexpr DWORD kSliceBytes = 256 * 1024;
// At most this much of a block is copied aside: when the worker is further behind, the caller waits for
// it, so that the copy never costs the memory of a second whole block.
constexpr DWORD kAsideBytes = 4u << 20;
}  // namespace

HashStage::HashStage(std::unique_ptr<OutputStage> next, std::string& digest)
    : m_next(std::move(next)), m_digest(digest), m_worker([this] { Run(); }) {}

HashStage::~HashStage() { Stop(); }

void HashStage::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [&] { return m_job != nullptr || m_zeros.load() > 0 || m_quit; });
    if (!m_job && m_zeros.load() > 0) {
      // The zeros owed come after every byte of the jobs before: a job posted later waits for them.
      static const std::vector<BYTE> zeros(kSliceBytes);
      lock.unlock();
      std::uint64_t left = m_zeros.load();
      for (; left > 0 && !m_abandonZeros.load(); left = m_zeros.load()) {
        const DWORD slice = static_cast<DWORD>(std::min<std::uint64_t>(kSliceBytes, left));
        m_hash.Update(zeros.data(), slice);
        m_zeros.fetch_sub(slice);
      }
      lock.lock();
      if (left > 0) {
        m_zerosAbandoned = true;
        m_zeros.store(0);
      }
      m_changed.notify_all();
      continue;
    }
    if (!m_job) return;  // quit, with nothing left to hash
    const BYTE* const job = m_job;
    const DWORD length = m_jobLength;
    // The slices are hashed without the lock: the progress and the caller's wish for the job back are
    // atomics, so that the worker never waits for the caller between two slices (on a busy machine each
    // such wait cost a wake-up, and together they cost more than the hashing).
    lock.unlock();
    DWORD hashed = m_hashed.load();
    while (hashed < length && !m_reclaim.load()) {
      const DWORD slice = std::min(kSliceBytes, length - hashed);
      m_hash.Update(job + hashed, slice);
      hashed += slice;
      m_hashed.store(hashed);
      // A caller may wait until the rest is small enough to copy: it is told when it is.
      if (length - hashed <= kAsideBytes && m_callerWaits.load()) {
        std::lock_guard<std::mutex> wake(m_mutex);
        m_changed.notify_all();
      }
    }
    lock.lock();
    m_job = nullptr;
    m_changed.notify_all();
  }
}

void HashStage::Post(const BYTE* bytes, DWORD length) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_job = bytes;
    m_jobLength = length;
    m_hashed.store(0);
    m_reclaim.store(false);
  }
  m_changed.notify_all();
}

void HashStage::WaitIdle(std::unique_lock<std::mutex>& lock) {
  m_changed.wait(lock, [&] { return m_job == nullptr && m_zeros.load() == 0; });
}

DWORD HashStage::Reclaim(std::unique_lock<std::mutex>& lock) {
  m_reclaim.store(true);
  m_changed.wait(lock, [&] { return m_job == nullptr; });
  m_reclaim.store(false);
  return m_hashed.load();
}

void HashStage::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;  // the worker still hashes the job it has, then ends
  }
  m_changed.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

BOOL HashStage::Write(const BYTE* bytes, DWORD length, DWORD* written, StageError& error) {
  // A small block is hashed here, once the worker has hashed what it was given (the bytes stay in order):
  // handing it over and taking it back costs more than hashing it.
  if (length < kInlineBytes) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      WaitIdle(lock);
    }
    m_hash.Update(bytes, length);
    const BOOL ok = m_next->Write(bytes, length, written, error);
    if (!ok || !written || *written != length) m_partial = true;
    return ok;
  }
  if (IsAllZero(bytes, length)) {
    // Zeros are owed, not copied: the caller goes on to its next read at once.
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_zeros.fetch_add(length);
    }
    m_changed.notify_all();
    const BOOL ok = m_next->Write(bytes, length, written, error);
    if (!ok || !written || *written != length) m_partial = true;
    return ok;
  }
  {
    // The rest of the previous block, set aside, and the zeros owed are hashed first: the bytes stay
    // in order.
    std::unique_lock<std::mutex> lock(m_mutex);
    WaitIdle(lock);
  }
  Post(bytes, length);
  const BOOL ok = m_next->Write(bytes, length, written, error);
  // The caller reuses its buffer as soon as this returns: what the worker has not hashed yet is copied.
  std::unique_lock<std::mutex> lock(m_mutex);
  m_callerWaits.store(true);
  m_changed.wait(lock, [&] { return m_job == nullptr || length - m_hashed.load() <= kAsideBytes; });
  m_callerWaits.store(false);
  const DWORD hashed = Reclaim(lock);
  if (hashed < length) {
    const DWORD rest = length - hashed;
    // Room for the most from the first: growing later would hold two copies at once.
    if (m_aside.capacity() < kAsideBytes) m_aside.reserve(kAsideBytes);
    if (m_aside.size() < rest) m_aside.resize(rest);
    std::memcpy(m_aside.data(), bytes + hashed, rest);
    lock.unlock();
    Post(m_aside.data(), rest);
  }
  // Bytes that did not all reach the file: the digest would no longer describe the file.
  if (!ok || !written || *written != length) m_partial = true;
  return ok;
}

BOOL HashStage::Finish(StageError& error) {
  // Every byte is with the next stage already: its flush to the medium runs while the worker hashes the
  // last slices.
  const BOOL ok = m_next->Finish(error);
  Stop();
  m_digest = m_hash.HexDigest();
  return ok;
}

void HashStage::Abort() {
  m_abandonZeros.store(true);
  Stop();
  // The digest of what reached the file, when that is exactly what was hashed.
  m_digest = m_partial || m_zerosAbandoned ? std::string() : m_hash.HexDigest();
  m_next->Abort();
}
