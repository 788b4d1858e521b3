// RangePrefetch: a thread that reads the copy's next ranges from the store while the copy handles the block
// before them, so that a slow medium is not left idle between the copy's reads. It reads through system
// services of its own (a second instance, on which it opens the same store past the cache): nothing it
// does touches the copy's services, their handles or their last error, which stay the copy thread's
// alone. What it could not read (no services, the store not opened, a failed read) it does not hand over:
// the copy reads those bytes itself, and meets the medium's error there as it would without it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "output/huge_page_memory.h"
#include "storage/storage_services.h"
#include "usedonly/fs_allocation.h"

class RangePrefetch {
 public:
  using ServicesMaker = std::function<std::unique_ptr<StorageServices>()>;
  // Ranges queued and not yet taken are held for at most this many requests of the copy.
  static constexpr std::size_t kMostRequests = 2;

  // Opens `store` (a name the services' CreateFile takes for a source) through services that `make`
  // gives, on the thread, and reads sectors of `sectorSize` bytes.
  RangePrefetch(ServicesMaker make, CString store, std::uint32_t sectorSize);
  ~RangePrefetch();
  RangePrefetch(const RangePrefetch&) = delete;
  RangePrefetch& operator=(const RangePrefetch&) = delete;

  // Queues the ranges of one request of the copy (whole sectors of the store, each read in one request,
  // at most 8 MiB in all), to be read after those queued before. The oldest request's ranges that the
  // thread is not reading are dropped when more than kMostRequests would be held.
  void Queue(const std::vector<ByteRange>& ranges);
  // Copies the range [offset, offset + length) into `into` when a queued range is exactly that range and
  // reads, waiting for it while it is under way. False: the caller reads it itself.
  bool Take(std::uint64_t offset, std::uint64_t length, std::uint8_t* into);
  // Drops what is queued for bytes before `offset` (the copy has gone past them).
  void DropBefore(std::uint64_t offset);

 private:
  struct Range {
    ByteRange range;
    std::size_t at = 0;  // where in its request's buffer
    enum class State { Waiting, Reading, Read, Done } state = State::Waiting;  // Done: taken or failed
  };
  struct Request {
    std::vector<Range> ranges;
    huge_pages::Bytes room;
    std::uint8_t* buffer = nullptr;  // page-aligned, in room
    bool Busy() const;   // the thread is reading into it
    bool Spent() const;  // nothing in it is left to take
  };
  void Recycle(std::list<Request>::iterator request);
  void Run(ServicesMaker make, CString store);
  bool ReadRange(StorageServices& services, HANDLE source, const ByteRange& r, std::uint8_t* into);

  const std::uint32_t m_sectorSize;
  std::mutex m_mutex;
  std::condition_variable m_wakes;
  std::list<Request> m_requests;              // in the copy's order; a list, so the thread's stays put
  std::vector<huge_pages::Bytes> m_spare;  // buffers of spent requests
  bool m_stop = false;
  std::thread m_thread;
};
