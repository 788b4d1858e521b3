// Writing and reading back a block's planned parts, sector-aligned, through the target seam.
#include "restore/block_io.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "output/zero_runs.h"

namespace {

constexpr std::uint64_t kZeroChunk = 64 * 1024;
constexpr std::align_val_t kAlign{4096};

struct Aligned {
  explicit Aligned(std::size_t n) : bytes(static_cast<std::uint8_t*>(::operator new(n, kAlign))) {}
  ~Aligned() { ::operator delete(bytes, kAlign); }
  std::uint8_t* bytes;
};

// [begin, end) of the device, sector-aligned at both ends, written from `from`, zero chunks zeroed.
bool WriteAligned(RestoreTarget& target, std::uint64_t begin, std::uint64_t end, const std::uint8_t* from,
                  RestoreTarget::Failure& error, ByteRange& where) {
  std::uint64_t at = begin;
  while (at < end) {
    const std::uint64_t chunkEnd = std::min(end, (at / kZeroChunk + 1) * kZeroChunk);
    const bool zero = IsAllZero(from + (at - begin), static_cast<std::size_t>(chunkEnd - at));
    // The run of chunks of the same kind from here.
    std::uint64_t runEnd = chunkEnd;
    while (runEnd < end) {
      const std::uint64_t next = std::min(end, runEnd + kZeroChunk);
      if (IsAllZero(from + (runEnd - begin), static_cast<std::size_t>(next - runEnd)) != zero) break;
      runEnd = next;
    }
    const bool ok = zero ? target.ZeroRange(at, runEnd - at, error)
                         : target.WriteAt(at, from + (at - begin), static_cast<std::size_t>(runEnd - at), error);
    if (!ok) {
      where = {at, runEnd - at};
      return false;
    }
    at = runEnd;
  }
  return true;
}

}  // namespace

bool WriteParts(RestoreTarget& target, const std::vector<PlanRange>& plan, std::uint64_t base, const std::uint8_t* bytes,
                RestoreTarget::Failure& error, ByteRange& where) {
  const std::uint64_t sector = target.SectorSize();
  for (const PlanRange& part : plan) {
    if (part.action == PlanAction::Leave) continue;
    const std::uint64_t begin = part.bytes.offset, end = part.bytes.End();
    const std::uint64_t alignedBegin = begin / sector * sector, alignedEnd = (end + sector - 1) / sector * sector;
    if (alignedBegin == begin && alignedEnd == end) {
      if (!WriteAligned(target, begin, end, bytes + (begin - base), error, where)) return false;
      continue;
    }
    // A part that starts or ends inside a sector: the sectors it touches as the device holds them, with the
    // part's bytes laid over them.
    Aligned buffer(static_cast<std::size_t>(alignedEnd - alignedBegin));
    where = {alignedBegin, alignedEnd - alignedBegin};
    if (!target.ReadBack(alignedBegin, buffer.bytes, sector, error) ||
        !target.ReadBack(alignedEnd - sector, buffer.bytes + (alignedEnd - sector - alignedBegin), sector, error))
      return false;
    std::memcpy(buffer.bytes + (begin - alignedBegin), bytes + (begin - base), static_cast<std::size_t>(end - begin));
    if (!target.WriteAt(alignedBegin, buffer.bytes, static_cast<std::size_t>(alignedEnd - alignedBegin), error)) return false;
  }
  return true;
}

bool ReadParts(RestoreTarget& target, const std::vector<PlanRange>& plan, std::uint64_t base, std::uint8_t* into,
               RestoreTarget::Failure& error, ByteRange& where) {
  const std::uint64_t sector = target.SectorSize();
  for (const PlanRange& part : plan) {
    if (part.action == PlanAction::Leave) continue;
    const std::uint64_t begin = part.bytes.offset, end = part.bytes.End();
    const std::uint64_t alignedBegin = begin / sector * sector, alignedEnd = (end + sector - 1) / sector * sector;
    where = {alignedBegin, alignedEnd - alignedBegin};
    // A part of whole sectors at an aligned spot of the block is read where it belongs (most parts: a whole
    // block); others through a buffer of the sectors they touch.
    if (alignedBegin == begin && alignedEnd == end && (begin - base) % 4096 == 0) {
      if (!target.ReadBack(begin, into + (begin - base), static_cast<std::size_t>(end - begin), error)) return false;
      continue;
    }
    Aligned buffer(static_cast<std::size_t>(alignedEnd - alignedBegin));
    if (!target.ReadBack(alignedBegin, buffer.bytes, static_cast<std::size_t>(alignedEnd - alignedBegin), error)) return false;
    std::memcpy(into + (begin - base), buffer.bytes + (begin - alignedBegin), static_cast<std::size_t>(end - begin));
  }
  return true;
}
