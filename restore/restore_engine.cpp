// The restore engine: one reader (read, hash, plan) feeding a queue per target, whose writers write blocks
// while the next ones are read; then per target the first MiB, a flush and the read-back verify; then one
// more pass over the image for any block that did not read back right.
#include "restore/restore_engine.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "output/sha256.h"
#include "output/zero_runs.h"
#include "restore/block_io.h"
#include "restore/capacity_probe.h"
#include "restore/parts_digest.h"

namespace {

constexpr std::align_val_t kAlign{4096};
// The longest run of zero blocks handed to the targets as one request. Where a device has no zeroing of
// its own the kernel writes the zeros within the one request, so a run also bounds how long a writer
// goes without progress (or a stop) on a slow card.
constexpr std::uint64_t kZeroRunBytes = std::uint64_t{32} << 20;

// True when a zero block at `block` cannot join the run of zeros `run`: it does not follow it, or the run
// is as long as a run may be.
bool ZeroRunEnds(const ByteRange& run, const ByteRange& block) {
  return block.offset != run.End() || run.length >= kZeroRunBytes;
}

struct AlignedBytes {
  explicit AlignedBytes(std::size_t n) : bytes(static_cast<std::uint8_t*>(::operator new(n ? n : 1, kAlign))) {}
  ~AlignedBytes() { ::operator delete(bytes, kAlign); }
  AlignedBytes(const AlignedBytes&) = delete;
  AlignedBytes& operator=(const AlignedBytes&) = delete;
  std::uint8_t* bytes;
};

// The block buffers: a fixed number, allocated once and used again, so that a slow target holds the reader
// back instead of memory growing, and no block pays for fresh pages (a page fault for every 4 KiB read).
class BlockPool {
 public:
  BlockPool(int count, std::size_t bytes) : m_bytes(bytes), m_left(count) {}
  ~BlockPool() {
    for (std::uint8_t* b : m_free) ::operator delete(b, kAlign);
  }
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  // A buffer, once one is free.
  std::uint8_t* Take() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_free.empty() || m_left > 0; });
    if (m_free.empty()) {
      --m_left;
      return static_cast<std::uint8_t*>(::operator new(m_bytes, kAlign));
    }
    std::uint8_t* b = m_free.back();
    m_free.pop_back();
    return b;
  }
  void Give(std::uint8_t* b) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_free.push_back(b);
    }
    m_changed.notify_one();
  }

 private:
  std::size_t m_bytes;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::uint8_t*> m_free;
  int m_left;  // buffers not allocated yet
};

// What verify needs of a block once its bytes are gone.
struct BlockRecord {
  ByteRange range;
  std::vector<PlanRange> parts;
  std::string digest;  // of the parts that are written, as they must read back
};

// A block of the image as read, or (without bytes) a run of whole blocks that hold only zeros, which the
// targets zero in one request.
struct Block {
  explicit Block(BlockPool& pool, bool withBytes = true) : pool(pool), bytes(withBytes ? pool.Take() : nullptr) {}
  ~Block() {
    if (bytes) pool.Give(bytes);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  BlockPool& pool;
  std::uint8_t* bytes;
  std::size_t index = 0;
  ByteRange range;
  std::vector<PlanRange> parts;
};

// The image's SHA-256 (with `whole`) and the SHA-256 of each range its block map promises one for
// (`promised`), on a thread of its own beside the reader: blocks are posted in order and hashed before the
// Clear parts are zeroed in them.
class ImageHasher {
 public:
  ImageHasher(bool whole, const std::vector<PromisedDigest>& promised)
      : m_whole(whole), m_ranges(promised), m_thread([this] { Run(); }) {}
  ~ImageHasher() { Finish(); }
  void Post(const std::shared_ptr<Block>& block) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_queue.push_back(block);
    m_changed.notify_all();
  }
  // Waits for what was posted, the bytes of each block as they were when posted. The image's digest, or
  // empty without `whole`.
  std::string Finish() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_done) return m_digest;
      m_done = true;
      m_changed.notify_all();
    }
    m_thread.join();
    if (m_whole) m_digest = m_hash.HexDigest();
    return m_digest;
  }
  // Waits until the hasher is past `block`, so that its bytes may change.
  void WaitPast(const Block* block) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] {
      return std::none_of(m_queue.begin(), m_queue.end(), [&](const auto& b) { return b.get() == block; }) && m_current != block;
    });
  }
  // What the first range that is not as its block map promises holds; empty while none is found.
  std::string RangeMismatch() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rangeMismatch;
  }
  // The promised ranges found as promised so far (all of them once Finish returned, when none differs).
  std::size_t RangesMatched() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rangesMatched;
  }

 private:
  void Run() {
    for (;;) {
      std::shared_ptr<Block> block;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done || !m_queue.empty(); });
        if (m_queue.empty()) return;
        block = std::move(m_queue.front());
        m_queue.pop_front();
        m_current = block.get();
      }
      if (m_whole) m_hash.Update(block->bytes, static_cast<std::size_t>(block->range.length));
      m_ranges.Update(block->range, block->bytes);
      std::lock_guard<std::mutex> lock(m_mutex);
      m_rangeMismatch = m_ranges.Mismatch();
      m_rangesMatched = m_ranges.Matched();
      m_current = nullptr;
      m_changed.notify_all();
    }
  }
  const bool m_whole;
  Sha256 m_hash;
  RangeDigests m_ranges;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::shared_ptr<Block>> m_queue;
  const Block* m_current = nullptr;
  bool m_done = false;
  std::string m_digest;
  std::string m_rangeMismatch;
  std::size_t m_rangesMatched = 0;
  std::thread m_thread;
};

std::string RangeText(const ByteRange& r) {
  return "bytes " + std::to_string(r.offset) + " to " + std::to_string(r.End() - 1);
}

enum class StreamEnd { Open, Complete, Failed, Stopped };

struct TargetRun {
  RestoreTarget* target = nullptr;
  std::size_t index = 0;
  TargetResult result;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Block>> queue;
  std::shared_ptr<Block> first;
  bool failed = false;
  std::atomic<std::uint64_t> written{0};
  std::vector<std::size_t> bad;  // blocks that did not read back right
  bool completed = false;        // written, flushed and (unless stopped) read back
  std::thread driver;
};

class Engine {
 public:
  Engine(const ImageOpener& open, const std::vector<RestoreTarget*>& targets, const RestoreOptions& options)
      : m_open(open), m_options(options), m_pool(std::max(options.blocksInFlight, 2), static_cast<std::size_t>(std::max(options.blockBytes, kFirstBlockBytes))) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      m_runs.push_back(std::make_unique<TargetRun>());
      TargetRun& run = *m_runs.back();
      run.target = targets[i];
      run.index = i;
      run.result.name = targets[i]->Name();
      run.result.identity = targets[i]->Identity();
    }
    m_plan = MakeRestorePlan(options.map ? options.map->imageBytes : options.imageBytes, options.map, options.zeroUnmapped);
  }

  RestoreResult Run() {
    const auto start = std::chrono::system_clock::now();
    for (auto& run : m_runs) {
      run->result.start = start;
      run->driver = std::thread([this, r = run.get()] { Drive(*r); });
    }
    Read();
    for (auto& run : m_runs) run->driver.join();
    if (m_end == StreamEnd::Complete && m_options.verify) Rewrite();
    RestoreResult result;
    result.imageBytes = m_read;
    result.sha256 = m_sha256;
    result.imageMatches = m_imageMatches;
    result.mapMatches = m_mapMatches;
    result.mapRangesMatched = m_rangesMatched;
    result.interrupted = m_end == StreamEnd::Stopped;
    for (auto& run : m_runs) {
      TargetResult& r = run->result;
      r.bytesWritten = run->written.load();
      if (r.failedPart.empty() && !m_imageMatches) Fail(*run, "checking the image", m_mismatch, false);
      if (r.failedPart.empty() && m_end == StreamEnd::Failed) Fail(*run, "reading the image", m_readError, false);
      if (!r.failedPart.empty())
        r.outcome = TargetOutcome::Failed;
      else if (m_end == StreamEnd::Stopped || !run->completed)
        r.outcome = TargetOutcome::Interrupted;
      else
        r.outcome = m_options.verify ? TargetOutcome::Verified : TargetOutcome::NotVerified;
      if (r.end == std::chrono::system_clock::time_point{}) r.end = std::chrono::system_clock::now();
      result.targets.push_back(r);
    }
    return result;
  }

 private:
  bool Stopping() const { return m_options.stop && m_options.stop->load() != 0; }

  void Progress(TargetRun& run, TargetPhase phase, std::uint64_t done, std::uint64_t total) {
    if (!m_options.progress) return;
    std::lock_guard<std::mutex> lock(m_progressMutex);
    m_options.progress(run.index, {phase, done, total});
  }

  std::uint64_t Total() const {
    return m_options.map ? m_options.map->imageBytes : m_options.imageBytes == kUnknownSize ? 0 : m_options.imageBytes;
  }

  // Records the first failure of a target; its writers drop what is queued for it from then on.
  void Fail(TargetRun& run, const std::string& part, const std::string& text, bool vanished, ByteRange where = {}) {
    std::lock_guard<std::mutex> lock(run.mutex);
    if (run.failed && !run.result.failedPart.empty()) return;
    run.failed = true;
    run.result.failedPart = vanished ? "the device vanished" : part;
    run.result.text = text;
    run.result.failedAt = where;
    run.result.end = std::chrono::system_clock::now();
    run.queue.clear();
    run.first.reset();
    run.changed.notify_all();
  }

  bool Failed(TargetRun& run) {
    std::lock_guard<std::mutex> lock(run.mutex);
    return run.failed;
  }

  // The reader: the image in blocks, hashed, planned, and handed to every target still writing.
  void Read() {
    std::string why;
    std::unique_ptr<ImageSource> source = m_open(why);
    if (!source) {
      Close(StreamEnd::Failed, "cannot open the image: " + why);
      return;
    }
    // The image's SHA-256 only where something compares or records it; the ranges' where the block map
    // promises them.
    const bool whole = m_options.hashImage || !m_options.expectedSha256.empty();
    static const std::vector<PromisedDigest> kNone;
    const std::vector<PromisedDigest>& promised = m_options.map ? m_options.map->digests : kNone;
    std::unique_ptr<ImageHasher> hash;
    if (whole || !promised.empty()) hash = std::make_unique<ImageHasher>(whole, promised);
    const std::uint64_t known = m_options.map ? m_options.map->imageBytes : m_options.imageBytes;
    ByteRange zeros;                   // the run of zero blocks not handed to the targets yet
    std::shared_ptr<Block> zeroRun;    // and the bufferless block that will carry it
    for (std::size_t index = 0;; ++index) {
      if (Stopping()) return Close(StreamEnd::Stopped, "");
      // A range that is not what the block map promises ends the restore at once: the rest would only be
      // written to be refused.
      if (hash && RangesDiffer(*hash)) return Close(StreamEnd::Failed, m_mismatch);
      ByteRange range = ReadBlock(index, m_options.blockBytes);
      if (known != kUnknownSize) range.length = range.offset >= known ? 0 : std::min(range.length, known - range.offset);
      auto block = std::make_shared<Block>(m_pool);
      std::size_t got = 0;
      // One byte more than a known size asks: an image longer than its report says is found here.
      const std::size_t want = range.length ? static_cast<std::size_t>(range.length) : 1;
      while (got < want) {
        const long long n = source->Read(block->bytes + got, want - got);
        if (n < 0) return Close(StreamEnd::Failed, "at byte " + std::to_string(m_read + got) + ": " + source->Error());
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
      }
      if (range.length == 0) {
        if (got > 0) return Close(StreamEnd::Failed, "the image holds more than the " + std::to_string(known) + " bytes its size says");
        break;
      }
      if (known != kUnknownSize && got < range.length)
        return Close(StreamEnd::Failed, "the image ends at byte " + std::to_string(m_read + got) + ", before the " +
                                            std::to_string(known) + " bytes its size says");
      if (got == 0) break;
      range.length = got;
      block->range = range;
      if (hash) hash->Post(block);
      m_read += got;
      block->index = index;
      block->parts = PlanWithin(m_plan, range);
      const bool clears = std::any_of(block->parts.begin(), block->parts.end(), [](const PlanRange& p) { return p.action == PlanAction::Clear; });
      if (clears && hash) hash->WaitPast(block.get());
      for (const PlanRange& part : block->parts)
        if (part.action == PlanAction::Clear)
          std::memset(block->bytes + (part.bytes.offset - range.offset), 0, static_cast<std::size_t>(part.bytes.length));
      // Without a read-back nothing compares with the digest: the block is not hashed a second time.
      m_records.push_back({range, block->parts, m_options.verify ? PartsDigest(block->parts, range.offset, block->bytes) : ""});
      // A whole block that is all zeros, written whole, joins the run of zeros before it: its buffer goes
      // back to the pool and the targets zero the run in one request once it ends.
      const bool writtenWhole = index != 0 && got == m_options.blockBytes && block->parts.size() == 1 &&
                                block->parts.front().bytes == range && block->parts.front().action != PlanAction::Leave;
      if (writtenWhole && (m_options.verify ? m_records.back().digest == "zeros" : IsAllZero(block->bytes, got))) {
        if (!zeros.length || ZeroRunEnds(zeros, range)) {
          Hand(zeros, std::move(zeroRun));
          zeros = {range.offset, 0};
          zeroRun = std::make_shared<Block>(m_pool, false);
          zeroRun->index = index;
        }
        zeros.length += range.length;
        continue;
      }
      Hand(zeros, std::move(zeroRun));
      zeros = {};
      Hand(range, std::move(block));
      if (got < ReadBlock(index, m_options.blockBytes).length && known == kUnknownSize) break;
    }
    Hand(zeros, std::move(zeroRun));
    if (hash) m_sha256 = hash->Finish();
    if (hash && RangesDiffer(*hash)) return Close(StreamEnd::Failed, m_mismatch);
    m_rangesMatched = hash ? hash->RangesMatched() : 0;
    if (!m_options.expectedSha256.empty() && m_sha256 != m_options.expectedSha256) {
      m_imageMatches = false;
      m_mismatch = "the image's SHA-256 is " + m_sha256 + ", its report says " + m_options.expectedSha256;
    }
    if (m_options.expectedBytes != kUnknownSize && m_read != m_options.expectedBytes) {
      m_imageMatches = false;
      m_mismatch = "the image holds " + std::to_string(m_read) + " bytes, its report says " + std::to_string(m_options.expectedBytes);
    }
    Close(m_imageMatches ? StreamEnd::Complete : StreamEnd::Failed, m_imageMatches ? "" : m_mismatch);
  }

  // Whether a range of the block map was found not to be what the map promises; the image then does not
  // match, and m_mismatch says how.
  bool RangesDiffer(ImageHasher& hash) {
    const std::string mismatch = hash.RangeMismatch();
    if (mismatch.empty()) return false;
    m_imageMatches = false;
    m_mapMatches = false;
    m_mismatch = mismatch;
    return true;
  }

  // Gives a block (or a run of zeros, when `block` has no bytes: `range` is the run) to every target still
  // writing: the first MiB to be kept for the end, the others to the queue.
  void Hand(ByteRange range, std::shared_ptr<Block> block) {
    if (!block) return;
    if (!block->bytes) {
      block->range = range;
      block->parts = {{range, PlanAction::Write}};
    }
    for (auto& run : m_runs) {
      std::lock_guard<std::mutex> lock(run->mutex);
      if (run->failed) continue;
      if (block->index == 0 && block->bytes)
        run->first = block;
      else
        run->queue.push_back(block);
      run->changed.notify_all();
    }
  }

  void Close(StreamEnd end, const std::string& error) {
    {
      std::lock_guard<std::mutex> lock(m_endMutex);
      m_end = end;
      if (end == StreamEnd::Failed && m_imageMatches) m_readError = error;
    }
    for (auto& run : m_runs) {
      std::lock_guard<std::mutex> lock(run->mutex);
      run->changed.notify_all();
    }
  }

  StreamEnd End() {
    std::lock_guard<std::mutex> lock(m_endMutex);
    return m_end;
  }

  // Writes the queued blocks of a target until the image ends or the target fails.
  void WriteQueue(TargetRun& run) {
    for (;;) {
      std::shared_ptr<Block> block;
      {
        std::unique_lock<std::mutex> lock(run.mutex);
        run.changed.wait(lock, [&] { return run.failed || !run.queue.empty() || End() != StreamEnd::Open; });
        if (run.failed || Stopping()) {
          run.queue.clear();
          return;
        }
        if (run.queue.empty()) return;
        block = std::move(run.queue.front());
        run.queue.pop_front();
      }
      if (!WriteBlock(run, *block)) return;
      const std::uint64_t length = block->range.length, written = run.written += length;
      block.reset();  // back to the pool: the reader goes on during the flush
      Progress(run, TargetPhase::Writing, written, Total());
      // Every `flushEvery` bytes the writer that passes the mark flushes the device while the other writers
      // go on: the device brings its backlog to the medium along the write instead of in one long pause
      // at the end, and the flush after the last block has little left to do.
      const std::uint64_t every = m_options.flushEvery;
      if (every && written / every != (written - length) / every) {
        RestoreTarget::Failure error;
        if (!run.target->Flush(error)) return Fail(run, "flushing the device", error.text, error.vanished);
      }
    }
  }

  bool WriteBlock(TargetRun& run, const Block& block) {
    RestoreTarget::Failure error;
    ByteRange where;
    const TargetIdentity& id = run.result.identity;
    if (block.range.End() > id.sizeBytes) {
      Fail(run, "writing the device",
           "the image is larger than the device: it goes on past its " + std::to_string(id.sizeBytes) + " bytes", false);
      return false;
    }
    if (!block.bytes) {
      if (run.target->ZeroRange(block.range.offset, block.range.length, error)) return true;
      where = block.range;
    } else if (WriteParts(*run.target, block.parts, block.range.offset, block.bytes, error, where)) {
      return true;
    }
    Fail(run, "writing the device", "writing " + RangeText(where) + " failed: " + error.text, error.vanished, where);
    return false;
  }

  // One target from start to verdict: capacity check, the first MiB cleared, the blocks, the first MiB, the
  // flush, the read-back.
  void Drive(TargetRun& run) {
    RestoreTarget& target = *run.target;
    RestoreTarget::Failure error;
    const std::uint64_t size = run.result.identity.sizeBytes;
    const std::uint64_t known = m_options.map ? m_options.map->imageBytes : m_options.imageBytes;
    Progress(run, TargetPhase::Checking, 0, 0);
    if (known != kUnknownSize && known > size) {
      Fail(run, "checking the capacity",
           "the device holds " + std::to_string(size) + " bytes, the image " + std::to_string(known), false);
      return Drain(run);
    }
    bool short_ = false, changed = false;
    std::uint64_t bad = 0;
    if (!ProbeCapacity(target, known == kUnknownSize ? size : known, error, short_, bad, changed)) {
      run.result.touched = changed;
      if (short_)
        Fail(run, "checking the capacity",
             "the device holds less than it claims: what was written at byte " + std::to_string(bad) + " did not read back", false);
      else
        Fail(run, "checking the capacity", error.text, error.vanished);
      return Drain(run);
    }
    // Until the last step the card holds no partition table that a system could take for a good one.
    const std::uint64_t head = std::min(kFirstBlockBytes, size / target.SectorSize() * target.SectorSize());
    if (!target.ZeroRange(0, head, error)) {
      Fail(run, "writing the device", "clearing " + RangeText({0, head}) + " failed: " + error.text, error.vanished);
      return Drain(run);
    }
    run.result.touched = true;
    std::vector<std::thread> helpers;
    for (int i = 1; i < m_options.writersPerTarget; ++i) helpers.emplace_back([this, &run] { WriteQueue(run); });
    WriteQueue(run);
    for (std::thread& t : helpers) t.join();
    {
      std::unique_lock<std::mutex> lock(run.mutex);
      run.changed.wait(lock, [&] { return run.failed || End() != StreamEnd::Open; });
    }
    if (Failed(run) || End() != StreamEnd::Complete) return;
    std::shared_ptr<Block> first;
    {
      std::lock_guard<std::mutex> lock(run.mutex);
      first = std::move(run.first);
    }
    if (first) {
      if (!WriteBlock(run, *first)) return;
      run.written += first->range.length;
      first.reset();
    }
    Progress(run, TargetPhase::Flushing, 0, 0);
    if (!target.Flush(error)) return Fail(run, "flushing the device", error.text, error.vanished);
    if (m_options.verify && !Verify(run)) return;
    run.completed = true;
    run.result.end = std::chrono::system_clock::now();
  }

  // A target that failed before its writers ran still lets the reader go on: its queue stays empty.
  void Drain(TargetRun& run) {
    std::unique_lock<std::mutex> lock(run.mutex);
    run.queue.clear();
    run.first.reset();
  }

  // Reads every block back, `writersPerTarget` reads in flight; false when it failed or was stopped.
  bool Verify(TargetRun& run) {
    std::atomic<std::uint64_t> done{0};
    std::mutex badMutex;
    // One read in flight per target when there are several: their buffers are what memory a restore holds.
    const std::size_t lanes = m_runs.size() > 1 ? 1 : static_cast<std::size_t>(std::max(m_options.writersPerTarget, 1));
    auto lane = [&](std::size_t first) {
      AlignedBytes buffer(static_cast<std::size_t>(std::max(m_options.blockBytes, kFirstBlockBytes)));
      for (std::size_t i = first; i < m_records.size(); i += lanes) {
        if (Stopping() || Failed(run)) return;
        const BlockRecord& record = m_records[i];
        RestoreTarget::Failure error;
        ByteRange where;
        if (!ReadParts(*run.target, record.parts, record.range.offset, buffer.bytes, error, where)) {
          Fail(run, "verifying", "reading back " + RangeText(where) + " failed: " + error.text, error.vanished);
          return;
        }
        if (PartsDigest(record.parts, record.range.offset, buffer.bytes) != record.digest) {
          std::lock_guard<std::mutex> lock(badMutex);
          run.bad.push_back(i);
        }
        Progress(run, TargetPhase::Verifying, done += record.range.length, m_read);
      }
    };
    std::vector<std::thread> helpers;
    for (std::size_t k = 1; k < lanes; ++k) helpers.emplace_back(lane, k);
    lane(0);
    for (std::thread& t : helpers) t.join();
    std::sort(run.bad.begin(), run.bad.end());
    return !Stopping() && !Failed(run);
  }

  // The blocks some target did not hold right: read from the image once more, written again, flushed, read
  // back and compared byte by byte.
  void Rewrite() {
    std::map<std::size_t, std::vector<TargetRun*>> wanted;
    for (auto& run : m_runs)
      if (!run->failed)
        for (std::size_t i : run->bad) wanted[i].push_back(run.get());
    if (wanted.empty()) return;
    std::string why;
    std::unique_ptr<ImageSource> source = m_open(why);
    if (!source) {
      for (auto& [i, runs] : wanted)
        for (TargetRun* run : runs) Fail(*run, "verifying", "cannot open the image again to rewrite what differed: " + why, false);
      return;
    }
    const std::size_t capacity = static_cast<std::size_t>(std::max(m_options.blockBytes, kFirstBlockBytes));
    AlignedBytes image(capacity), back(capacity);
    for (std::size_t i = 0; i < m_records.size() && !wanted.empty(); ++i) {
      const BlockRecord& record = m_records[i];
      std::size_t got = 0;
      while (got < record.range.length) {
        const long long n = source->Read(image.bytes + got, static_cast<std::size_t>(record.range.length) - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      auto it = wanted.find(i);
      if (it == wanted.end()) continue;
      for (const PlanRange& part : record.parts)
        if (part.action == PlanAction::Clear)
          std::memset(image.bytes + (part.bytes.offset - record.range.offset), 0, static_cast<std::size_t>(part.bytes.length));
      const bool sameImage = got == record.range.length && PartsDigest(record.parts, record.range.offset, image.bytes) == record.digest;
      for (TargetRun* run : it->second) {
        if (!sameImage) {
          Fail(*run, "verifying", "the image read differently the second time at " + RangeText(record.range), false);
          continue;
        }
        Progress(*run, TargetPhase::Rewriting, 0, record.range.length);
        RestoreTarget::Failure error;
        ByteRange where;
        if (!WriteParts(*run->target, record.parts, record.range.offset, image.bytes, error, where)) {
          Fail(*run, "writing the device", "writing " + RangeText(where) + " again failed: " + error.text, error.vanished,
               where);
          continue;
        }
        if (!run->target->Flush(error)) {
          Fail(*run, "flushing the device", error.text, error.vanished);
          continue;
        }
        if (!ReadParts(*run->target, record.parts, record.range.offset, back.bytes, error, where)) {
          Fail(*run, "verifying", "reading back " + RangeText(where) + " failed: " + error.text, error.vanished);
          continue;
        }
        std::vector<ByteRange> differing;
        for (const PlanRange& part : record.parts) {
          if (part.action == PlanAction::Leave) continue;
          const std::uint64_t at = part.bytes.offset - record.range.offset;
          const ByteRange d = DifferingRange(image.bytes + at, back.bytes + at, part.bytes.length, part.bytes.offset);
          if (d.length) differing.push_back(d);
        }
        if (differing.empty()) {
          run->result.rewritten.push_back(record.range);
          continue;
        }
        std::uint64_t count = 0;
        for (const ByteRange& d : differing) count += d.length;
        run->result.differing.insert(run->result.differing.end(), differing.begin(), differing.end());
        Fail(*run, "verifying",
             "the device does not hold what was written at " + RangeText(differing.front()) + " (" + std::to_string(count) +
                 " bytes in " + RangeText({differing.front().offset, differing.back().End() - differing.front().offset}) +
                 "), after writing it twice",
             false);
      }
      wanted.erase(it);
    }
    for (auto& [i, runs] : wanted)
      for (TargetRun* run : runs) Fail(*run, "verifying", "the image ended before " + RangeText(m_records[i].range), false);
  }

  const ImageOpener& m_open;
  const RestoreOptions& m_options;
  BlockPool m_pool;  // before the runs: the blocks they still hold go back to it
  std::vector<std::unique_ptr<TargetRun>> m_runs;
  std::vector<PlanRange> m_plan;
  std::vector<BlockRecord> m_records;  // written by the reader; read by the targets after the image ended
  std::mutex m_progressMutex, m_endMutex;
  StreamEnd m_end = StreamEnd::Open;
  std::string m_readError, m_mismatch, m_sha256;
  bool m_imageMatches = true;
  bool m_mapMatches = true;          // no range of the block map differs from its promise
  std::size_t m_rangesMatched = 0;   // the block map's ranges found as promised, once the image was read
  std::uint64_t m_read = 0;
};

}  // namespace

RestoreResult RunRestore(const ImageOpener& open, const std::vector<RestoreTarget*>& targets, const RestoreOptions& options) {
  Engine engine(open, targets, options);
  return engine.Run();
}
