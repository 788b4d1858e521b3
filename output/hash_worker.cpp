// The hashing thread: each buffer hashed in slices, in place while the caller writes it and from the ring
// after that, so that hashing overlaps the write, the caller's next reads and the final flush.
#include "output/hash_worker.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "output/zero_runs.h"

namespace {

std::uint64_t Claim(std::uint32_t block, std::uint32_t next) { return (std::uint64_t{block} << 32) | next; }
std::uint32_t ClaimBlock(std::uint64_t claim) { return static_cast<std::uint32_t>(claim >> 32); }
std::uint32_t ClaimNext(std::uint64_t claim) { return static_cast<std::uint32_t>(claim); }

}  // namespace

HashWorker::HashWorker(std::size_t ringBytes)
    : m_ring(std::max<std::size_t>(ringBytes, 1)), m_worker([this] { Run(); }) {}

HashWorker::~HashWorker() { Stop(); }

void HashWorker::Run() {
  for (;;) {
    // The ring holds bytes from before the block being written: they go first.
    if (HashFromRing() || HashInPlace()) continue;
    // Stop() comes from the caller between writes: no block is open then, and the ring is empty here.
    if (m_quit.load()) return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_workerSleeps.store(true);
    m_workerWakes.wait(lock, [&] { return HasWork(); });
    m_workerSleeps.store(false);
  }
}

bool HashWorker::HasWork() const {
  if (!m_ring.Empty() || m_zerosOwed.load() > 0 || m_quit.load()) return true;
  const std::uint32_t next = ClaimNext(m_claim.load());
  return next != kClosed && next < m_blockLength.load();
}

bool HashWorker::HashFromRing() {
  std::size_t most = kSliceBytes;
  if (m_zerosOwed.load() > 0) {
    ZeroRun run{};
    {
      std::lock_guard<std::mutex> lock(m_zerosMutex);
      if (!m_zeros.empty()) run = m_zeros.front();
    }
    if (run.left > 0 && run.at == m_ring.TakenTotal()) {
      // Every byte queued before the run is hashed: its zeros are next.
      static const std::vector<BYTE> zeros(kSliceBytes);
      const DWORD slice = static_cast<DWORD>(std::min<std::uint64_t>(kSliceBytes, run.left));
      m_hash->Update(zeros.data(), slice);
      {
        // After the update, as with the ring: no zeros owed tells the caller that the hash is its own.
        std::lock_guard<std::mutex> lock(m_zerosMutex);
        if (!m_zeros.empty() && m_zeros.front().at == run.at) {
          if ((m_zeros.front().left -= slice) == 0) m_zeros.pop_front();
          m_zerosOwed.fetch_sub(slice);
        }
      }
      return true;
    }
    // The ring's bytes up to the run go first.
    if (run.left > 0) most = static_cast<std::size_t>(std::min<std::uint64_t>(most, run.at - m_ring.TakenTotal()));
  }
  std::size_t length = 0;
  const BYTE* bytes = m_ring.Next(most, &length);
  if (length == 0) return false;
  m_hash->Update(bytes, length);
  m_ring.Take(length);  // after the update: an empty ring tells the caller that the hash is its own
  WakeCaller();
  return true;
}

bool HashWorker::HashInPlace() {
  std::uint64_t claim = m_claim.load();
  const std::uint32_t at = ClaimNext(claim);
  if (at == kClosed) return false;
  // Bytes queued (and zeros owed) before this block was opened are hashed first. None are queued while it
  // is open.
  if (!m_ring.Empty() || m_zerosOwed.load() > 0) return true;
  const BYTE* const block = m_block.load();
  const DWORD length = m_blockLength.load();
  if (at >= length) return false;
  const DWORD slice = std::min(kSliceBytes, length - at);
  // Fails when the caller closed the block since it was read: then nothing of it is touched.
  if (!m_claim.compare_exchange_strong(claim, Claim(ClaimBlock(claim), at + slice))) return true;
  m_hash->Update(block + at, slice);
  m_blockHashed.store(at + slice);
  WakeCaller();
  return true;
}

void HashWorker::Open(const BYTE* bytes, DWORD length) {
  ++m_blockNumber;
  m_block.store(bytes);
  m_blockLength.store(length);
  m_blockHashed.store(0);
  m_claim.store(Claim(m_blockNumber, 0));
  WakeWorker();
}

DWORD HashWorker::Close() {
  return ClaimNext(m_claim.exchange(Claim(m_blockNumber, kClosed)));
}

void HashWorker::Queue(const BYTE* bytes, std::size_t length) {
  while (length > 0) {
    std::size_t room = 0;
    BYTE* to = m_ring.Room(std::min<std::size_t>(length, kSliceBytes), &room);
    if (room == 0) {
      // Full. The worker frees a slice at a time, but wakes the caller only once a quarter of the ring is
      // free: on a busy machine every wake-up waits for a turn on a processor.
      const std::size_t wanted = std::min(length, std::max<std::size_t>(m_ring.Capacity() / 4, 1));
      std::unique_lock<std::mutex> lock(m_mutex);
      m_roomWanted.store(wanted);
      m_callerWaits.store(true);
      m_callerWakes.wait(lock, [&] { return m_ring.Free() >= wanted; });
      m_callerWaits.store(false);
      continue;
    }
    std::memcpy(to, bytes, room);
    m_ring.Put(room);
    WakeWorker();
    bytes += room;
    length -= room;
  }
}

void HashWorker::OweZeros(std::uint64_t length) {
  {
    std::lock_guard<std::mutex> lock(m_zerosMutex);
    const std::uint64_t at = m_ring.PutTotal();
    if (!m_zeros.empty() && m_zeros.back().at == at)
      m_zeros.back().left += length;
    else
      m_zeros.push_back(ZeroRun{at, length});
    m_zerosOwed.fetch_add(length);
  }
  WakeWorker();
}

bool HashWorker::ZerosOwed() { return m_zerosOwed.load() > 0; }

void HashWorker::WakeWorker() {
  if (!m_workerSleeps.load()) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_workerWakes.notify_one();
}

void HashWorker::WakeCaller() {
  if (!m_callerWaits.load() || m_ring.Free() < m_roomWanted.load()) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_callerWakes.notify_one();
}

void HashWorker::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit.store(true);  // the worker still hashes what the ring holds, then ends
  }
  m_workerWakes.notify_one();
  if (m_worker.joinable()) m_worker.join();
}

bool HashWorker::Ready(std::string& error) {
  if (m_hash) return true;
  try {
    m_hash.emplace();
  } catch (const std::runtime_error& e) {
    error = e.what();
    return false;
  }
  return true;
}

void HashWorker::Hash(const BYTE* bytes, DWORD length, const std::function<void()>& meanwhile) {
  if (!m_hash) m_hash.emplace();  // before the worker may see anything to hash
  if (length >= kInlineBytes && IsAllZero(bytes, length)) {
    OweZeros(length);
    if (meanwhile) meanwhile();
    return;
  }
  if (!meanwhile && length >= kInlineBytes) {
    // Nothing to overlap in place: the bytes go into the ring at once, and the worker hashes them there.
    Queue(bytes, length);
    return;
  }
  if (length < kInlineBytes) {
    // A small buffer: handing it to the worker and taking it back costs more than hashing it. With nothing
    // queued the hash is the caller's own (the worker has finished with it); else it queues behind the rest.
    if (meanwhile) meanwhile();
    if (m_ring.Empty() && !ZerosOwed())
      m_hash->Update(bytes, length);
    else
      Queue(bytes, length);
    return;
  }
  Open(bytes, length);
  if (meanwhile) meanwhile();
  // The caller reuses its buffer as soon as this returns: the worker stops at the end of its slice, and
  // what it has not claimed goes into the ring (behind that slice: the worker finishes it first).
  const DWORD claimed = Close();
  Queue(bytes + claimed, length - claimed);
  if (m_blockHashed.load() < claimed) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_roomWanted.store(0);
    m_callerWaits.store(true);
    m_callerWakes.wait(lock, [&] { return m_blockHashed.load() >= claimed; });
    m_callerWaits.store(false);
  }
}

std::string HashWorker::Finish(bool dropOwedZeros) {
  if (dropOwedZeros) {
    std::lock_guard<std::mutex> lock(m_zerosMutex);
    if (!m_zeros.empty()) {
      m_zerosDropped = true;
      m_zeros.clear();
      m_zerosOwed.store(0);
    }
  }
  Stop();
  std::string error;
  return m_zerosDropped || !Ready(error) ? std::string() : m_hash->HexDigest();
}

std::optional<Sha256> HashWorker::TakeDigest() {
  Stop();
  std::string error;
  if (!Ready(error)) return std::nullopt;
  std::optional<Sha256> digest = std::move(m_hash);
  m_hash.reset();
  return digest;
}
