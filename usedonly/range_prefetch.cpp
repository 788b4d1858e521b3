// RangePrefetch: the reading thread and the hand-over of what it read.
#include "usedonly/range_prefetch.h"

#include <algorithm>
#include <cstring>

namespace {
// Buffers are aligned to this, as unbuffered reads need aligned buffers.
constexpr std::uintptr_t kPageBytes = 4096;
constexpr std::uint64_t kMostBytes = 8u << 20;  // a request's, as the copy's blocks are at most
}  // namespace

// A range in Reading has the thread writing into the buffer, so the request must stay.
bool RangePrefetch::Request::Busy() const {
  return std::any_of(ranges.begin(), ranges.end(), [](const Range& r) { return r.state == Range::State::Reading; });
}

// True when every range has been handed over or given up.
bool RangePrefetch::Request::Spent() const {
  return std::all_of(ranges.begin(), ranges.end(), [](const Range& r) { return r.state == Range::State::Done; });
}

// The thread starts at once and opens the store itself in Run.
RangePrefetch::RangePrefetch(ServicesMaker make, CString store, std::uint32_t sectorSize)
    : m_sectorSize(sectorSize), m_thread([this, make = std::move(make), store = std::move(store)] { Run(make, store); }) {}

// m_stop is set under the mutex so that the thread's wait sees it; then the thread is woken and
// joined.
RangePrefetch::~RangePrefetch() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wakes.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

// Called with m_mutex held. Keeps the request's buffer for a later request, up to kMostRequests +
// 1 spare buffers, and frees it beyond that.
void RangePrefetch::Recycle(std::list<Request>::iterator request) {
  if (m_spare.size() < kMostRequests + 1) m_spare.push_back(std::move(request->room));
  m_requests.erase(request);
}

// All ranges of one call share one buffer, laid end to end, and `at` is each range's place in it.
void RangePrefetch::Queue(const std::vector<ByteRange>& ranges) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Request request;
  std::size_t at = 0;
  for (const ByteRange& r : ranges) {
    // A range the thread could not read in one request, or sectors it cannot name, is the copy's to read.
    const bool readable = m_sectorSize != 0 && r.length != 0 && at + r.length <= kMostBytes &&
                          r.offset % m_sectorSize == 0 && r.length % m_sectorSize == 0 &&
                          (r.offset + r.length) / m_sectorSize <= 0xFFFFFFFFull;
    // Example with 512-byte sectors: 65536 bytes at offset 4096 are queued, but 1000 bytes, an
    // offset of 100, or a range that would take `at` past 8 MiB are skipped. Sector numbers must
    // also fit the 32-bit fields of the read.
    if (!readable) continue;
    request.ranges.push_back({r, at, Range::State::Waiting});
    at += static_cast<std::size_t>(r.length);
  }
  if (request.ranges.empty()) return;
  // While the list is full, requests not being read are recycled oldest first. Those being read
  // are kept, so the list may stay full.
  for (auto it = m_requests.begin(); m_requests.size() >= kMostRequests && it != m_requests.end();) {
    if (it->Busy()) {
      ++it;
      continue;
    }
    auto spent = it++;
    Recycle(spent);
  }
  // A spare buffer saves allocating and faulting in a new one.
  if (!m_spare.empty()) {
    request.room = std::move(m_spare.back());
    m_spare.pop_back();
  }
  // Each buffer is made as large as any request's (at <= kMostBytes) at once, on huge pages: grown request
  // by request, it was moved and its new pages faulted in, one at a time, over and over.
  if (request.room.size() < kMostBytes + kPageBytes) request.room.resize(kMostBytes + kPageBytes);
  const auto address = reinterpret_cast<std::uintptr_t>(request.room.data());
  // Example: data at an address ending in 0x1010 moves forward 4080 bytes, and an aligned address
  // moves 0. The extra page in the room keeps kMostBytes available after the shift.
  request.buffer = request.room.data() + (kPageBytes - address % kPageBytes) % kPageBytes;
  m_requests.push_back(std::move(request));
  m_wakes.notify_all();
}

// Only a range with exactly this offset and length is handed over. Take waits until the thread has
// read it or given it up, and false means the bytes are not in `into`.
bool RangePrefetch::Take(std::uint64_t offset, std::uint64_t length, std::uint8_t* into) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (auto request = m_requests.begin(); request != m_requests.end(); ++request) {
    for (Range& r : request->ranges) {
      if (r.range.offset != offset || r.range.length != length || r.state == Range::State::Done) continue;
      m_wakes.wait(lock, [&r] { return r.state == Range::State::Read || r.state == Range::State::Done; });
      const bool read = r.state == Range::State::Read;
      if (read) std::memcpy(into, request->buffer + r.at, static_cast<std::size_t>(length));
      r.state = Range::State::Done;  // taken: it is not handed over twice
      // Recycle erases the request, so nothing after it may touch `request` or `r`.
      if (request->Spent()) Recycle(request);
      return read;
    }
  }
  return false;
}

// Requests lying wholly before `offset` and not being read are recycled, together with any of
// their ranges still waiting.
void RangePrefetch::DropBefore(std::uint64_t offset) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_requests.begin(); it != m_requests.end();) {
    const bool passed = std::all_of(it->ranges.begin(), it->ranges.end(), [offset](const Range& r) {
      return r.range.offset + r.range.length <= offset;
    });
    // The iterator moves on before Recycle erases the request.
    auto at = it++;
    if (!passed || at->Busy()) continue;
    Recycle(at);
  }
}

// Byte offset and length become a sector start and count; Queue has kept both as whole multiples
// of the sector size within 32 bits.
bool RangePrefetch::ReadRange(StorageServices& services, HANDLE source, const ByteRange& r, std::uint8_t* into) {
  SG_REQ request{};
  request.sr_start = static_cast<DWORD>(r.offset / m_sectorSize);
  request.sr_num_sec = static_cast<DWORD>(r.length / m_sectorSize);
  request.sr_num_sg = 1;
  request.sr_sglist[0].sb_buf = into;
  request.sr_sglist[0].sb_len = static_cast<DWORD>(r.length);
  DWORD n = 0;
  return services.DeviceIoControl(source, IOCTL_DISK_READ, &request, sizeof(request), nullptr, 0, &n) != 0;
}

// When the services cannot be made or the store cannot be opened, source stays 0 and every range
// is given up, so a Take waiting on one returns false.
void RangePrefetch::Run(ServicesMaker make, CString store) {
  std::unique_ptr<StorageServices> services;
  HANDLE source = 0;
  try {
    services = make ? make() : nullptr;
  } catch (...) {
    services.reset();
  }
  if (services) {
    source = services->CreateFile(store, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_SYSTEM | FILE_FLAG_NO_BUFFERING);
    if (source == INVALID_HANDLE_VALUE) source = 0;
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    Range* next = nullptr;
    std::uint8_t* into = nullptr;
    // Takes the first waiting range in queue order.
    m_wakes.wait(lock, [&] {
      if (m_stop) return true;
      for (Request& request : m_requests) {
        for (Range& r : request.ranges) {
          if (r.state != Range::State::Waiting) continue;
          next = &r;
          into = request.buffer + r.at;
          return true;
        }
      }
      return false;
    });
    if (m_stop) break;
    if (source == 0) {
      next->state = Range::State::Done;
      m_wakes.notify_all();
      continue;
    }
    // A request the thread reads into is neither dropped nor recycled (Busy), so `next` and `into` stay.
    next->state = Range::State::Reading;
    const ByteRange range = next->range;
    // The mutex is released during the read so that Queue, Take and DropBefore can go on
    // meanwhile.
    lock.unlock();
    const bool ok = ReadRange(*services, source, range, into);
    lock.lock();
    // A failed read is given up, and Take then returns false for it.
    next->state = ok ? Range::State::Read : Range::State::Done;
    m_wakes.notify_all();
  }
  lock.unlock();
  // The handle is closed only after the loop has ended and the mutex is released.
  if (source != 0) services->CloseHandle(source);
}
