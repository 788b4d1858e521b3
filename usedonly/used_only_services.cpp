// UsedOnlyServices: the plan at the copy's first read, reads split by it, the block map at the end.
#include "usedonly/used_only_services.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "usedonly/read_plan.h"

namespace {

// Reads for the plan go to the source in requests of at most this much.
constexpr std::uint64_t kPlanReadBytes = 4u << 20;
// The plan's reads that the copy takes from memory: runs at least this long (a shorter one is not worth
// cutting a long read of the copy for).
constexpr std::uint64_t kServeMinBytes = 64u << 10;
constexpr std::uintptr_t kPageBytes = 4096;
// Reads shorter than this that go on from the last one are read ahead by the layers below.
constexpr std::uint64_t kShortReadBytes = 64u << 10;

// `bytes` of `room` that start on a page, as reads past the system's cache want their buffers.
BYTE* PageAligned(std::vector<BYTE>& room, std::size_t bytes) {
  room.resize(bytes + kPageBytes);
  return room.data() + (kPageBytes - reinterpret_cast<std::uintptr_t>(room.data()) % kPageBytes) % kPageBytes;
}

}  // namespace

UsedOnlyServices::UsedOnlyServices(StorageServices& inner, UsedOnlyOptions options)
    : ForwardingServices(inner), m_options(std::move(options)) {}

BOOL UsedOnlyServices::OwnError(DWORD code, const std::string& text) {
  m_ownError = true;
  m_ownCode = code;
  m_ownText = text;
  return 0;
}

DWORD UsedOnlyServices::GetLastError() { return m_ownError ? m_ownCode : Inner().GetLastError(); }

CString UsedOnlyServices::FormatMessage(DWORD flags, DWORD code, DWORD languageId) {
  if (m_ownError && code == m_ownCode) return CString::FromUtf8(m_ownText);
  return Inner().FormatMessage(flags, code, languageId);
}

HANDLE UsedOnlyServices::OpenStore(const CString& deviceName) {
  m_ownError = false;
  const HANDLE h = Inner().OpenStore(deviceName);
  if (h != 0 && h != INVALID_HANDLE_VALUE) m_sources.push_back({h, deviceName});
  return h;
}

HANDLE UsedOnlyServices::CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                                    DWORD attributes) {
  m_ownError = false;
  const bool image = access == GENERIC_WRITE && m_image == 0 && !m_sources.empty();
  if (image) {
    // The copy starts: the whole store is planned through the source's handle before the image exists,
    // so that the layers below see none of these reads as the copy's.
    m_result = UsedOnlyResult{};
    m_result.active = true;
    m_result.mapName = m_options.mapName(name);
    auto openUncached = [&] {
      const HANDLE u = Inner().CreateFile(m_sources.back().name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_SYSTEM | FILE_FLAG_NO_BUFFERING);
      return u == INVALID_HANDLE_VALUE ? HANDLE{0} : u;
    };
    // The plan reads past the system's cache too, and the copy then reads through the same handle,
    // whether the plan skips anything or not: the cache's read-ahead behind the plan's long reads (the
    // FATs) would read on into what it is about to skip, and the layers below take the source handle
    // opened last for the copy's: closing it would leave them none, and the image's report without its
    // first sector, sector size and failed read.
    m_uncached = openUncached();
    Plan(m_sources.back().handle, m_uncached != 0 ? m_uncached : m_sources.back().handle);
  }
  const HANDLE h = Inner().CreateFile(name, access, shareMode, disposition, attributes);
  if (h == 0 || h == INVALID_HANDLE_VALUE) {
    if (image) {
      m_planned = 0;
      if (m_uncached != 0) Inner().CloseHandle(m_uncached);
      m_uncached = 0;
    }
    return h;
  }
  if (access == GENERIC_READ && disposition == OPEN_EXISTING) {
    m_sources.push_back({h, name});
  } else if (image) {
    m_image = h;
    m_imageName = name;
    m_first = true;
    m_lastReadEnd = UINT64_MAX;
    m_inOrder = true;
    m_map.emplace();
    StartPrefetch();
  }
  return h;
}

void UsedOnlyServices::StartPrefetch() {
  m_prefetch.reset();
  if (!m_options.prefetchServices || m_planned == 0 || m_result.plan.sectorSize == 0) return;
  try {
    m_prefetch = std::make_unique<RangePrefetch>(m_options.prefetchServices, m_plannedName, m_result.plan.sectorSize);
  } catch (const std::system_error&) {
    // No thread to be had: the copy reads each block when it is asked for.
  }
}

void UsedOnlyServices::NoteCopyRange(HANDLE source, std::uint64_t firstSector, std::uint64_t sectorCount,
                                     DWORD sectorSize) {
  const bool fits = sectorSize != 0 && firstSector <= UINT64_MAX - sectorCount &&
                    firstSector + sectorCount <= UINT64_MAX / sectorSize;
  m_rangeEnd = fits ? (firstSector + sectorCount) * sectorSize : 0;
  Inner().NoteCopyRange(source, firstSector, sectorCount, sectorSize);
}

void UsedOnlyServices::Plan(HANDLE source, HANDLE readThrough) {
  m_planned = source;
  m_plannedName = m_sources.back().name;
  DISK_INFO info{};
  DWORD n = 0;
  if (!Inner().DeviceIoControl(source, IOCTL_DISK_GETINFO, nullptr, 0, &info, sizeof(info), &n)) {
    m_result.plan.note = "the store's sector size is not known";
    return;
  }
  m_result.plan.sectorSize = info.di_bytes_per_sect;
  const StoreReader read = [this, readThrough](std::uint64_t offset, std::size_t length, void* out) {
    return ReadStore(readThrough, offset, length, out);
  };
  m_planReads.Clear();
  m_planLastEnd = UINT64_MAX;
  m_result.plan = BuildStorePlan(read, info.di_bytes_per_sect, info.di_total_sectors);
  m_planReads.DropShorterThan(kServeMinBytes);
}

bool UsedOnlyServices::ReadStore(HANDLE source, std::uint64_t offset, std::size_t length, void* out) {
  const std::uint32_t ss = m_result.plan.sectorSize;
  if (ss == 0) return false;
  auto* into = static_cast<BYTE*>(out);
  // Bytes the plan read before (the boot sector a second time, FSInfo within the store's head).
  if (m_planReads.Find(offset, length, into)) return true;
  std::uint64_t first = offset / ss;
  const std::uint64_t end = (offset + length + ss - 1) / ss;
  // Leading sectors it read before (a FAT that starts within the partition's first page) are not read
  // again.
  std::vector<BYTE> sector(ss);
  for (; first < end && m_planReads.Find(first * ss, ss, sector.data()); ++first) {
    const std::uint64_t from = std::max(offset, first * ss);
    const std::uint64_t to = std::min<std::uint64_t>(offset + length, (first + 1) * ss);
    std::memcpy(into + (from - offset), sector.data() + (from - first * ss), static_cast<std::size_t>(to - from));
  }
  // Aligned to a page, as reads past the cache want their buffers.
  std::vector<BYTE> room;
  for (std::uint64_t at = first; at < end;) {
    const std::uint64_t count = std::min<std::uint64_t>(end - at, kPlanReadBytes / ss);
    if (at + count > 0x100000000ull) return false;  // sector numbers of a request are 32 bits
    const std::size_t bytes = static_cast<std::size_t>(count * ss);
    BYTE* buffer = PageAligned(room, bytes);
    if (!ReadSectors(source, at * ss, bytes, buffer, m_planLastEnd, true)) return false;
    m_planReads.Keep(at * ss, buffer, bytes);
    // The part of these sectors that was asked for.
    const std::uint64_t from = std::max(offset, at * ss);
    const std::uint64_t to = std::min<std::uint64_t>(offset + length, (at + count) * ss);
    std::memcpy(into + (from - offset), buffer + (from - at * ss), static_cast<std::size_t>(to - from));
    at += count;
  }
  return true;
}

BOOL UsedOnlyServices::DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out,
                                       DWORD outSize, DWORD* bytesReturned) {
  m_ownError = false;
  auto* request = static_cast<SG_REQ*>(in);
  const bool copyRead = code == IOCTL_DISK_READ && m_image != 0 && request && inSize == sizeof(SG_REQ) &&
                        request->sr_num_sg == 1 && request->sr_sglist[0].sb_buf &&
                        std::any_of(m_sources.begin(), m_sources.end(), [device](const Source& s) { return s.handle == device; });
  if (!copyRead) return Inner().DeviceIoControl(device, code, in, inSize, out, outSize, bytesReturned);
  return ReadPlanned(device, *request, bytesReturned);
}

bool UsedOnlyServices::ReadSectors(HANDLE handle, std::uint64_t at, std::uint64_t length, BYTE* into,
                                   std::uint64_t& lastEnd, bool standAlone) {
  const std::uint32_t ss = m_result.plan.sectorSize;
  // A short read that goes on from where the last one ended would have the layers below read a window
  // ahead of it, into the runs the plan skips: it starts one sector earlier instead, a sector just
  // read, so that it stands alone.
  std::vector<BYTE> room;
  BYTE* again = nullptr;
  if (standAlone && length < kShortReadBytes && at == lastEnd && at >= ss) {
    again = PageAligned(room, static_cast<std::size_t>(length + ss));
    at -= ss;
    length += ss;
  }
  SG_REQ part{};
  part.sr_start = static_cast<DWORD>(at / ss);
  part.sr_num_sec = static_cast<DWORD>(length / ss);
  part.sr_num_sg = 1;
  part.sr_sglist[0].sb_buf = again ? again : into;
  part.sr_sglist[0].sb_len = static_cast<DWORD>(length);
  DWORD n = 0;
  if (!Inner().DeviceIoControl(handle, IOCTL_DISK_READ, &part, sizeof(part), nullptr, 0, &n)) return false;
  if (again) std::memcpy(into, again + ss, static_cast<std::size_t>(length - ss));
  lastEnd = at + length;
  return true;
}

BOOL UsedOnlyServices::ReadPlanned(HANDLE source, SG_REQ& request, DWORD* bytesReturned) {
  if (m_first) {
    m_result.firstSector = request.sr_start;
    m_next = std::uint64_t{request.sr_start} * m_result.plan.sectorSize;
  }
  const std::uint32_t ss = m_result.plan.sectorSize;
  const std::uint64_t bytes = std::uint64_t{request.sr_num_sec} * ss;
  // A request the plan cannot answer as the medium would is the medium's to answer, whole.
  if (source != m_planned || ss == 0 || bytes > request.sr_sglist[0].sb_len || bytes == 0) {
    m_inOrder = false;
    return Inner().DeviceIoControl(source, IOCTL_DISK_READ, &request, sizeof(request), nullptr, 0, bytesReturned);
  }
  const std::uint64_t offset = std::uint64_t{request.sr_start} * ss;
  if (offset != m_next) m_inOrder = false;  // the map follows the image only when it is read in order
  BYTE* buffer = request.sr_sglist[0].sb_buf;
  std::vector<PlanPiece> pieces = SplitRequest(m_result.plan.skips, offset, bytes);
  // The image's first sector is always read from the medium: the layers below learn the range's start
  // from it.
  if (m_first && !pieces.front().read) {
    pieces.front().offset += ss;
    pieces.front().length -= ss;
    if (pieces.front().length == 0) pieces.erase(pieces.begin());
    pieces.insert(pieces.begin(), {offset, ss, true});
  }
  const bool firstRead = m_first;
  m_first = false;
  // The reading thread goes on with the next request while this one is handed over and written.
  if (m_prefetch) {
    m_prefetch->DropBefore(offset);
    if (m_inOrder) PrefetchAfter(offset, bytes);
  }
  const HANDLE from = m_uncached != 0 ? m_uncached : source;
  // Short requests of the dialog's own are left to the read-ahead windows below, which serve them.
  const bool standAlone = bytes >= kShortReadBytes;
  auto readSource = [&](std::uint64_t at, std::uint64_t length) {
    return ReadSectors(from, at, length, buffer + (at - offset), m_lastReadEnd, standAlone);
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const PlanPiece& p = pieces[i];
    BYTE* into = buffer + (p.offset - offset);
    if (!p.read) {
      std::memset(into, 0, static_cast<std::size_t>(p.length));
      continue;
    }
    // What the plan read already comes from memory; the rest from the medium.
    const std::vector<ByteRange> gaps = m_planReads.Serve(p.offset, p.length, into);
    if (firstRead && i == 0 && (gaps.empty() || gaps.front().offset != p.offset)) {
      if (!readSource(p.offset, ss)) return 0;
    }
    for (const ByteRange& gap : gaps) {
      // What the reading thread has read already is taken from it; the rest, and anything it failed to
      // read, from the medium.
      if (m_prefetch && m_prefetch->Take(gap.offset, gap.length, buffer + (gap.offset - offset))) continue;
      if (!readSource(gap.offset, gap.length)) return 0;
    }
  }
  m_planReads.ForgetBefore(offset + bytes);
  for (const PlanPiece& p : pieces) {
    (p.read ? m_result.readBytes : m_result.skippedBytes) += p.length;
    if (m_inOrder) m_map->Add(buffer + (p.offset - offset), p.length, p.read);
  }
  m_next = offset + bytes;
  m_result.imageBytes += bytes;
  if (bytesReturned) *bytesReturned = static_cast<DWORD>(bytes);
  return 1;
}

void UsedOnlyServices::PrefetchAfter(std::uint64_t offset, std::uint64_t bytes) {
  // The dialog reads its range in order, in blocks of one size: the next request is the next block, or
  // what is left of the range.
  const std::uint64_t from = offset + bytes;
  if (m_rangeEnd <= from) return;
  const std::uint64_t length = std::min(bytes, m_rangeEnd - from);
  std::vector<ByteRange> reads;
  for (const PlanPiece& p : SplitRequest(m_result.plan.skips, from, length)) {
    if (!p.read) continue;
    for (const ByteRange& gap : m_planReads.Serve(p.offset, p.length, nullptr)) reads.push_back(gap);
  }
  m_prefetch->Queue(reads);
}

std::uint64_t UsedOnlyServices::BytesToRead(std::uint64_t imageBytes) const {
  if (m_image == 0 || m_first) return imageBytes;
  const std::uint64_t end = m_result.firstSector * m_result.plan.sectorSize + imageBytes;
  if (m_next >= end) return 0;
  return end - m_next - SkippedBytes(m_result.plan.skips, m_next, end - m_next);
}

bool UsedOnlyServices::WriteMap(std::string& error) {
  if (!m_inOrder) {
    error = "the image was not read in order";
    return false;
  }
  const std::string text = BlockMapText(m_result.imageBytes, m_map->Finish());
  const HANDLE f = Inner().CreateFile(m_result.mapName, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (f == 0 || f == INVALID_HANDLE_VALUE) {
    error = Inner().FormatMessage(FORMAT_MESSAGE_FLAGS, Inner().GetLastError(), LANG_NEUTRAL_DEFAULT).ToUtf8();
    return false;
  }
  bool ok = true;
  for (std::size_t at = 0; ok && at < text.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - at, 1u << 20));
    DWORD written = 0;
    ok = Inner().WriteFile(f, text.data() + at, chunk, &written) && written == chunk;
    at += chunk;
  }
  ok = ok && Inner().FlushFileBuffers(f);
  if (!ok) error = Inner().FormatMessage(FORMAT_MESSAGE_FLAGS, Inner().GetLastError(), LANG_NEUTRAL_DEFAULT).ToUtf8();
  ok = Inner().CloseHandle(f) && ok;
  if (!ok && error.empty()) error = "it could not be closed";
  return ok;
}

BOOL UsedOnlyServices::FlushFileBuffers(HANDLE file) {
  m_ownError = false;
  if (file != m_image || m_image == 0 || m_planned == 0) return Inner().FlushFileBuffers(file);
  // Every block of the image is written: its map goes beside it before the layers below finish it.
  m_prefetch.reset();
  std::string error;
  m_result.mapWritten = WriteMap(error);
  if (m_options.beforeFinish) m_options.beforeFinish(m_result);
  if (!m_result.mapWritten) {
    return OwnError(ERROR_WRITE_FAULT,
                    "The block map " + m_result.mapName.ToUtf8() + " could not be written: " + error);
  }
  return Inner().FlushFileBuffers(file);
}

BOOL UsedOnlyServices::CloseHandle(HANDLE handle) {
  m_ownError = false;
  if (handle != 0 && handle == m_image) {
    m_image = 0;
    m_map.reset();
    m_prefetch.reset();
  }
  m_sources.erase(std::remove_if(m_sources.begin(), m_sources.end(), [handle](const Source& s) { return s.handle == handle; }),
                  m_sources.end());
  if (handle != 0 && handle == m_planned) {
    m_prefetch.reset();
    m_planned = 0;
    m_planReads.Clear();
    if (m_uncached != 0) Inner().CloseHandle(m_uncached);
    m_uncached = 0;
  }
  return Inner().CloseHandle(handle);
}
