// RunPhases: copy with skipping, trim, scrape and retry over the blocks of a rescue map.
#include "rescue/phased_rescue.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

struct Span {
  std::uint64_t pos = 0, size = 0;
};

// The part at or after `from` of the first block of `status` that ends after `from`.
std::optional<Span> NextBlock(const RescueMap& map, MapStatus status, std::uint64_t from) {
  for (const MapBlock& b : map.Blocks()) {
    if (b.status != status || b.pos + b.size <= from) continue;
    const std::uint64_t start = std::max(b.pos, from);
    return Span{start, b.pos + b.size - start};
  }
  return std::nullopt;
}

int PhaseOf(MapStatus status) {
  switch (status) {
    case MapStatus::NonTried: return 0;
    case MapStatus::NonTrimmed: return 1;
    case MapStatus::NonScraped: return 2;
    case MapStatus::Bad: return 3;
    default: return 4;
  }
}

class Runner {
 public:
  Runner(RescueMap& map, const PhasePlan& plan, const PhaseIo& io) : m_map(map), m_plan(plan), m_io(io) {
    const std::uint64_t ss = std::max<std::uint32_t>(plan.sectorSize, 1);
    const auto sectors = [ss](std::uint64_t bytes) { return std::max(ss, bytes / ss * ss); };
    m_cluster = sectors(plan.clusterRead);
    m_large = std::max(m_cluster, sectors(plan.largeRead));
    m_maxSkip = std::max(m_cluster, sectors(plan.maxSkip ? plan.maxSkip : std::min<std::uint64_t>(map.Size() / 16, 1ull << 30)));
    // Aligned to a page: a source opened past the cache reads only into aligned memory, and would
    // otherwise fall back to reads through the cache, a page at a time.
    m_storage.resize(m_large + kAlign);
    const auto at = reinterpret_cast<std::uintptr_t>(m_storage.data());
    m_buffer = m_storage.data() + (kAlign - at % kAlign) % kAlign;
  }

  PhaseEnd Run() {
    // Where the map stands: its phase, unless blocks of an earlier phase are left (a foreign map).
    int phase = PhaseOf(m_map.currentStatus);
    const bool rerun = phase == 4;
    if (rerun) phase = 3;
    for (int earlier = 0; earlier < phase; ++earlier) {
      const MapStatus status = earlier == 0 ? MapStatus::NonTried : earlier == 1 ? MapStatus::NonTrimmed
                                                                                 : MapStatus::NonScraped;
      if (m_map.Bytes(status) == 0) continue;
      phase = earlier;
      m_map.currentPos = 0;
      m_map.currentPass = 1;
      break;
    }
    if (rerun && phase == 3) {
      // A completed map, run again: its bad sectors are tried once more, as many times as asked (at least once).
      m_map.currentPos = 0;
      m_map.currentPass = 1;
      m_retries = std::max<std::uint32_t>(m_plan.retries, 1);
    } else {
      m_retries = m_plan.retries;
    }
    if (phase <= 0 && !Copy()) return m_end;
    if (phase <= 1 && !Trim(phase == 1)) return m_end;
    if (phase <= 2 && !Scrape(phase == 2)) return m_end;
    if (!Retry(phase == 3)) return m_end;
    m_map.currentStatus = MapStatus::Finished;
    m_map.currentPos = m_map.Size();
    m_map.currentPass = 1;
    return PhaseEnd::Finished;
  }

 private:
  // Reads [pos, pos + size); what reads is written to the image and marked finished.
  ReadOutcome Try(std::uint64_t pos, std::uint64_t size) {
    std::uint8_t* into = m_io.place ? m_io.place(pos, size) : nullptr;
    if (!into) into = m_buffer;
    const ReadOutcome r = m_io.read(pos, size, into);
    if (r == ReadOutcome::Ok) {
      if (m_io.write && !m_io.write(pos, into, size)) {
        m_end = PhaseEnd::Failed;
        return ReadOutcome::Fatal;
      }
      m_map.Mark(pos, size, MapStatus::Finished);
    } else if (r == ReadOutcome::Fatal) {
      m_end = PhaseEnd::Failed;
    }
    return r;
  }

  // After a read: the status line says where the run is; false when the run ends here.
  bool Step(std::uint64_t pos) {
    m_map.currentPos = pos;
    if (m_io.step && !m_io.step(m_map)) {
      m_end = PhaseEnd::Stopped;
      return false;
    }
    return true;
  }

  // Pass 1 runs forward over the non-tried bytes with large reads; a read that fails is read again in
  // clusters, a cluster that fails is left non-trimmed and the copy skips ahead (the skipped bytes stay
  // non-tried), further while errors go on, less far once reads succeed. Pass 2 reads each area skipped from its two edges inward, in
  // clusters, until a cluster fails at each; what lies between is left non-trimmed without a read.
  bool Copy() {
    m_map.currentStatus = MapStatus::NonTried;
    if (m_map.currentPass < 1 || m_map.currentPass > 2) m_map.currentPass = 1;
    std::uint64_t pos = m_map.currentPos;
    if (m_map.currentPass == 1) {
      // Reads grow back to large ones only after that much good data since the last error: the area
      // around an error is read in clusters, so a bad sector is touched by one large read at most.
      std::uint64_t size = m_large, skip = m_cluster, sinceError = m_large;
      while (const std::optional<Span> s = NextBlock(m_map, MapStatus::NonTried, pos)) {
        pos = s->pos;
        const std::uint64_t n = std::min(size, s->size);
        const ReadOutcome r = Try(pos, n);
        if (r == ReadOutcome::Fatal) return false;
        if (r == ReadOutcome::Ok) {
          pos += n;
          sinceError += n;
          if (sinceError >= m_large) size = std::min(size * 2, m_large);
          skip = std::max(m_cluster, skip / 2);
        } else if (n > m_cluster) {
          sinceError = 0;
          size = m_cluster;  // the same bytes again, in clusters: the good ones around the error are kept
        } else {
          sinceError = 0;
          m_map.Mark(pos, n, MapStatus::NonTrimmed);
          pos += n;
          pos += std::min(skip, s->pos + s->size - pos);
          skip = std::min(skip * 2, m_maxSkip);
        }
        if (!Step(pos)) return false;
      }
      m_map.currentPass = 2;
      pos = 0;
      if (!Step(pos)) return false;
    }
    while (const std::optional<Span> s = NextBlock(m_map, MapStatus::NonTried, pos)) {
      std::uint64_t a = s->pos, e = s->pos + s->size;
      pos = a;
      // An edge next to a failed read is not read here: the area is as good as bad from that side.
      bool failed = a > 0 && m_map.StatusAt(a - 1) != MapStatus::Finished;
      while (a < e && !failed) {
        const std::uint64_t n = std::min(m_cluster, e - a);
        const ReadOutcome r = Try(a, n);
        if (r == ReadOutcome::Fatal) return false;
        if (r == ReadOutcome::Bad) m_map.Mark(a, n, MapStatus::NonTrimmed), failed = true;
        a += n;
        if (!Step(pos)) return false;
      }
      failed = e < m_map.Size() && m_map.StatusAt(e) != MapStatus::Finished;
      while (a < e && !failed) {
        const std::uint64_t n = std::min(m_cluster, e - a);
        const ReadOutcome r = Try(e - n, n);
        if (r == ReadOutcome::Fatal) return false;
        if (r == ReadOutcome::Bad) m_map.Mark(e - n, n, MapStatus::NonTrimmed), failed = true;
        e -= n;
        if (!Step(pos)) return false;
      }
      if (a < e) m_map.Mark(a, e - a, MapStatus::NonTrimmed);
      pos = s->pos + s->size;
    }
    return true;
  }

  // Each non-trimmed area sector by sector from its leading edge until a sector fails, then from its
  // trailing edge back until one fails; the failed sectors are bad, the rest between them non-scraped.
  bool Trim(bool resumed) {
    const std::uint64_t ss = m_plan.sectorSize;
    m_map.currentStatus = MapStatus::NonTrimmed;
    m_map.currentPass = 1;
    std::uint64_t pos = resumed ? m_map.currentPos : 0;
    while (const std::optional<Span> s = NextBlock(m_map, MapStatus::NonTrimmed, pos)) {
      std::uint64_t a = s->pos, e = s->pos + s->size;
      pos = a;
      bool failed = false;
      while (a < e && !failed) {
        const ReadOutcome r = Try(a, ss);
        if (r == ReadOutcome::Fatal) return false;
        if (r == ReadOutcome::Bad) m_map.Mark(a, ss, MapStatus::Bad), failed = true;
        a += ss;
        if (!Step(pos)) return false;
      }
      failed = false;
      while (a < e && !failed) {
        const ReadOutcome r = Try(e - ss, ss);
        if (r == ReadOutcome::Fatal) return false;
        if (r == ReadOutcome::Bad) m_map.Mark(e - ss, ss, MapStatus::Bad), failed = true;
        e -= ss;
        if (!Step(pos)) return false;
      }
      if (a < e) m_map.Mark(a, e - a, MapStatus::NonScraped);
      pos = s->pos + s->size;
    }
    return true;
  }

  // Sector by sector over the blocks of `status`, from `pos` on: a sector that reads is finished, one that
  // fails is bad.
  bool SectorBySector(MapStatus status, std::uint64_t pos) {
    const std::uint64_t ss = m_plan.sectorSize;
    while (const std::optional<Span> s = NextBlock(m_map, status, pos)) {
      for (std::uint64_t at = s->pos; at < s->pos + s->size; at += ss) {
        const ReadOutcome r = Try(at, ss);
        if (r == ReadOutcome::Fatal) return false;
        if (r == ReadOutcome::Bad && status != MapStatus::Bad) m_map.Mark(at, ss, MapStatus::Bad);
        if (!Step(at + ss)) return false;
      }
      pos = s->pos + s->size;
    }
    return true;
  }

  bool Scrape(bool resumed) {
    m_map.currentStatus = MapStatus::NonScraped;
    m_map.currentPass = 1;
    return SectorBySector(MapStatus::NonScraped, resumed ? m_map.currentPos : 0);
  }

  bool Retry(bool resumed) {
    int pass = resumed ? std::max(m_map.currentPass, 1) : 1;
    std::uint64_t pos = resumed ? m_map.currentPos : 0;
    for (; pass <= static_cast<int>(m_retries); ++pass, pos = 0) {
      m_map.currentStatus = MapStatus::Bad;
      m_map.currentPass = pass;
      if (!SectorBySector(MapStatus::Bad, pos)) return false;
    }
    return true;
  }

  RescueMap& m_map;
  const PhasePlan& m_plan;
  const PhaseIo& m_io;
  std::uint64_t m_cluster = 0, m_large = 0, m_maxSkip = 0;
  std::uint32_t m_retries = 0;
  static constexpr std::uintptr_t kAlign = 4096;
  std::vector<std::uint8_t> m_storage;
  std::uint8_t* m_buffer = nullptr;
  PhaseEnd m_end = PhaseEnd::Finished;
};

}  // namespace

PhaseEnd RunPhases(RescueMap& map, const PhasePlan& plan, const PhaseIo& io) {
  if (plan.sectorSize == 0) return PhaseEnd::Failed;
  return Runner(map, plan, io).Run();
}
