// RescueServices: runs the phases of a rescue at the dialog's first read, fills the working file in
// place, keeps the map through the services, resumes from it, serves the dialog's reads, tells the dialog.
#include "rescue/rescue_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "rescue/map_file_io.h"
#include "rescue/map_writer.h"
#include "rescue/rescue_text.h"

namespace {

constexpr DWORD ERROR_INVALID_DATA = 13;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string LocalTime() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// `want` bytes at `at` of the file; bytes past its end are zeros. False on a read error.
bool ReadAt(int fd, std::uint8_t* into, std::uint64_t want, std::uint64_t at) {
  std::uint64_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd, into + got, want - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::uint64_t>(n);
  }
  std::memset(into + got, 0, want - got);
  return true;
}

// The line of the map that says what the rescue was doing, in the words ddrescue's mapfiles use.
std::string PhaseComment(const RescueMap& map) {
  switch (map.currentStatus) {
    case MapStatus::NonTried: return "Copying non-tried blocks... Pass " + std::to_string(map.currentPass);
    case MapStatus::NonTrimmed: return "Trimming failed blocks...";
    case MapStatus::NonScraped: return "Scraping failed blocks...";
    case MapStatus::Bad: return "Retrying bad sectors... Retry " + std::to_string(map.currentPass);
    default: return "Finished";
  }
}

}  // namespace

RescueServices::RescueServices(StorageServices& inner, RescueOptions options)
    : ForwardingServices(inner), m_options(std::move(options)) {}

RescueServices::~RescueServices() { EndImage(); }

BOOL RescueServices::OwnError(DWORD code, const std::string& text) {
  m_ownError = true;
  m_ownCode = code;
  m_ownText = text;
  return 0;
}

DWORD RescueServices::GetLastError() { return m_ownError ? m_ownCode : Inner().GetLastError(); }

CString RescueServices::FormatMessage(DWORD flags, DWORD code, DWORD languageId) {
  if (m_ownError && code == m_ownCode) return CString::FromUtf8(m_ownText);
  return Inner().FormatMessage(flags, code, languageId);
}

RescueServices::Source* RescueServices::FindSource(HANDLE h) {
  for (Source& s : m_sources) {
    if (s.handle == h) return &s;
  }
  return nullptr;
}

CString RescueServices::MapName() const {
  return m_options.mapName ? m_options.mapName(m_imageName) : m_imageName + u".map";
}

void RescueServices::NoteCopyRange(HANDLE source, std::uint64_t firstSector, std::uint64_t sectorCount,
                                   DWORD sectorSize) {
  if (FindSource(source)) m_noted = RescueRange{firstSector, sectorCount, sectorSize};
  Inner().NoteCopyRange(source, firstSector, sectorCount, sectorSize);
}

HANDLE RescueServices::OpenStore(const CString& deviceName) {
  ClearOwnError();
  const HANDLE h = Inner().OpenStore(deviceName);
  if (h != 0 && h != INVALID_HANDLE_VALUE) {
    m_sources.push_back({h, deviceName, 0});
    m_noted.reset();  // a new source: its range is noted anew
  }
  return h;
}

std::uint32_t RescueServices::SectorSize(HANDLE source) {
  DISK_INFO info{};
  DWORD n = 0;
  if (!Inner().DeviceIoControl(source, IOCTL_DISK_GETINFO, nullptr, 0, &info, sizeof(info), &n)) return 0;
  return info.di_bytes_per_sect;
}

HANDLE RescueServices::CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                                  DWORD attributes) {
  ClearOwnError();
  if (access == GENERIC_READ && disposition == OPEN_EXISTING) {
    const HANDLE h = Inner().CreateFile(name, access, shareMode, disposition, attributes);
    if (h != 0 && h != INVALID_HANDLE_VALUE) {
      m_sources.push_back({h, name, 0});
      m_noted.reset();  // a new source: its range is noted anew
    }
    return h;
  }
  if (access != GENERIC_WRITE || disposition != CREATE_ALWAYS || m_image != 0)
    return Inner().CreateFile(name, access, shareMode, disposition, attributes);

  // The image: start its map, or take up the map of an earlier run of the same dump.
  m_result = RescueResult{};
  m_result.active = true;
  m_imageName = name;
  m_workingName = m_options.workingName ? m_options.workingName(name) : name + u".part";
  m_result.mapPath = m_options.realPath ? m_options.realPath(MapName()) : MapName().ToUtf8();
  m_map = RescueMap();
  m_mapSource = MapSource{};
  const CString finished = m_options.finishedMapName ? m_options.finishedMapName(name) : name + u".map";
  m_finalMapPath = m_options.realPath ? m_options.realPath(finished) : finished.ToUtf8();
  std::string refusal;
  bool inPlace = false;
  if (!PrepareResume(name, refusal, inPlace)) {
    EndImage();
    m_result.active = false;
    OwnError(ERROR_INVALID_DATA, refusal);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE h = Inner().CreateFile(name, access, shareMode, inPlace ? OPEN_ALWAYS : disposition, attributes);
  if (h == 0 || h == INVALID_HANDLE_VALUE) {
    EndImage();
    m_result.active = false;
    return h;
  }
  // The layer's own handle on the working file the layers below just made: the rescue writes into it in
  // place, at any position, while the image's own handle stays where the dialog's writes go on.
  m_work = Inner().CreateFile(m_workingName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL);
  const std::string real = m_options.realPath ? m_options.realPath(m_workingName) : std::string();
  if (m_work != 0 && m_work != INVALID_HANDLE_VALUE && !real.empty()) {
    m_workFd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
#ifdef O_DIRECT
    if (m_workFd >= 0) m_workDirectFd = ::open(real.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);  // -1: no such reads here
#endif
  }
  if (m_work == 0 || m_work == INVALID_HANDLE_VALUE || m_workFd < 0) {
    const bool opened = m_work != 0 && m_work != INVALID_HANDLE_VALUE;
    const DWORD code = opened ? ERROR_ACCESS_DENIED : Inner().GetLastError();
    const std::string why = opened ? std::string(std::strerror(errno)) : Inner().FormatMessage(FORMAT_MESSAGE_FLAGS, code, LANG_NEUTRAL_DEFAULT).ToUtf8();
    if (opened) Inner().CloseHandle(m_work);
    m_work = 0;
    Inner().CloseHandle(h);
    EndImage();
    m_result.active = false;
    OwnError(code, "The rescue cannot open the image's working file " + m_workingName.ToUtf8() + ": " + why);
    return INVALID_HANDLE_VALUE;
  }
  m_image = h;
  m_stage = Stage::Waiting;
  m_refused = false;
  m_fatal = 0;
  m_writeError = 0;
  m_workUnflushed = false;
  m_mapDirty = false;
  m_lastSave = m_options.now();
  return h;
}

bool RescueServices::PrepareResume(const CString& imageName, std::string& refusal, bool& inPlace) {
  m_resumeSource.reset();
  m_range = m_options.range ? m_options.range : m_noted;
  m_rangeBytes.reset();
  if (m_range && m_range->sectorSize != 0 && m_range->sectors <= UINT64_MAX / m_range->sectorSize)
    m_rangeBytes = m_range->sectors * m_range->sectorSize;
  if (!m_options.realPath || m_result.mapPath.empty()) return true;
  // The map of an unfinished run, else the map of a finished image that has unreadable sectors.
  const std::string& mapPath = Exists(m_result.mapPath) ? m_result.mapPath : m_finalMapPath;
  if (mapPath.empty() || !Exists(mapPath)) return true;
  const std::string afresh = ": move it away to copy afresh";
  std::string text, error;
  if (!ReadWholeFile(mapPath, text, error)) {
    refusal = mapPath + " cannot be read: " + error;
    return false;
  }
  const std::optional<MapfileContents> parsed = ParseMapfile(text, error);
  if (!parsed) {
    refusal = mapPath + " is not a map to resume from (" + error + ")" + afresh;
    return false;
  }
  if (!parsed->source) {
    refusal = mapPath + " does not say which sectors it maps" + afresh;
    return false;
  }
  const MapSource& was = *parsed->source;
  if (!m_sources.empty()) {
    const Source& source = m_sources.back();
    const std::string device = source.device.ToUtf8();
    const std::uint32_t sectorSize = SectorSize(source.handle);
    if (was.device != device) {
      refusal = mapPath + " maps store " + was.device + ", not " + device + afresh;
      return false;
    }
    if (sectorSize != 0 && was.sectorSize != sectorSize) {
      refusal = mapPath + " maps sectors of " + std::to_string(was.sectorSize) + " bytes, this store has " +
                std::to_string(sectorSize) + afresh;
      return false;
    }
  }
  const std::uint64_t mapBytes = parsed->map.Size();
  if (was.sectorSize == 0 || mapBytes != was.sectors * was.sectorSize || (m_rangeBytes && *m_rangeBytes != mapBytes)) {
    refusal = mapPath + " maps " + std::to_string(mapBytes) + " bytes, this dump copies " +
              (m_rangeBytes ? std::to_string(*m_rangeBytes) : std::string("another range")) + afresh;
    return false;
  }
  if (m_range && m_range->firstSector != was.firstSector) {
    refusal = mapPath + " maps the sectors from " + std::to_string(was.firstSector) + " on, this dump starts at sector " +
              std::to_string(m_range->firstSector) + afresh;
    return false;
  }

  // The data of the earlier run: its unfinished working file (continued in place), or the image it
  // finished with unreadable sectors (its copied bytes are taken over into the new working file, and
  // the image is left as it is until the new copy replaces it).
  const std::string part = m_options.realPath ? m_options.realPath(m_workingName) : std::string();
  const std::string image = m_options.realPath(imageName);
  if (!part.empty() && Exists(part)) {
    struct stat st {};
    if (::stat(part.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > mapBytes) {
      refusal = part + " is larger than the range its map covers" + afresh;
      return false;
    }
    inPlace = true;
  } else if (Exists(image) && parsed->map.Bytes(MapStatus::Finished) < mapBytes) {
    m_earlierFd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_earlierFd < 0) {
      refusal = image + " cannot be read: " + std::strerror(errno);
      return false;
    }
  } else {
    return true;  // nothing to continue: a new copy, and a new map
  }
  m_resumeSource = was;
  m_map = parsed->map;
  m_result.resumed = true;
  return true;
}

BOOL RescueServices::DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                     DWORD* bytesReturned) {
  ClearOwnError();
  Source* source = code == IOCTL_DISK_READ && m_image != 0 ? FindSource(device) : nullptr;
  auto* request = static_cast<SG_REQ*>(in);
  if (!source || !request || inSize != sizeof(SG_REQ) || request->sr_num_sg != 1 || !request->sr_sglist[0].sb_buf)
    return Inner().DeviceIoControl(device, code, in, inSize, out, outSize, bytesReturned);
  return ServeRead(*source, *request, bytesReturned);
}

bool RescueServices::StartRange(Source& source, const SG_REQ& request, std::string& refusal) {
  const std::uint32_t ss = m_range ? m_range->sectorSize : 0;
  const std::uint64_t first = m_range ? m_range->firstSector : request.sr_start;
  if (ss == 0 || !m_rangeBytes || *m_rangeBytes == 0) {
    refusal = "The rescue does not know how many sectors this dump copies";
    return false;
  }
  if (first != request.sr_start) {
    refusal = "This dump starts at sector " + std::to_string(request.sr_start) + ", not at sector " +
              std::to_string(first) + " where the rescue was told its range begins";
    return false;
  }
  m_mapSource = MapSource{source.device.ToUtf8(), first, *m_rangeBytes / ss, ss};
  m_result.firstSector = first;
  m_result.sectorSize = ss;
  if (m_resumeSource && m_resumeSource->firstSector != first) {
    refusal = m_result.mapPath + " maps the sectors from " + std::to_string(m_resumeSource->firstSector) +
              " on, this dump starts at sector " + std::to_string(first) + ": move it away to copy afresh";
    return false;
  }
  if (!m_result.resumed) m_map = RescueMap(*m_rangeBytes);
  if (m_options.onStart) m_options.onStart(m_result);
  return true;
}

HANDLE RescueServices::Uncached(Source& source) {
  if (source.uncached == 0) {
    source.uncached = Inner().CreateFile(source.device, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_SYSTEM | FILE_FLAG_NO_BUFFERING);
    if (source.uncached == 0) source.uncached = INVALID_HANDLE_VALUE;
  }
  return source.uncached == INVALID_HANDLE_VALUE ? source.handle : source.uncached;
}

// Every read of the rescue goes past the system's cache: a read error in the cache's read-ahead would
// fail the neighbours of a bad sector with it, and make the system read the rest a page at a time.
ReadOutcome RescueServices::ReadRange(Source& source, std::uint64_t pos, std::uint64_t size, std::uint8_t* into) {
  const std::uint32_t ss = m_mapSource.sectorSize;
  const std::uint64_t sector = m_mapSource.firstSector + pos / ss;
  const std::uint64_t count = size / ss;
  if (sector + count > std::uint64_t{0xFFFFFFFFu} + 1 || size > 0xFFFFFFFFu) {
    m_fatal = ERROR_SECTOR_NOT_FOUND;
    return ReadOutcome::Fatal;
  }
  SG_REQ r{};
  r.sr_start = static_cast<DWORD>(sector);
  r.sr_num_sec = static_cast<DWORD>(count);
  r.sr_num_sg = 1;
  r.sr_sglist[0].sb_buf = into;
  r.sr_sglist[0].sb_len = static_cast<DWORD>(size);
  DWORD n = 0;
  ++m_result.sourceReads;
  if (Inner().DeviceIoControl(Uncached(source), IOCTL_DISK_READ, &r, sizeof(r), nullptr, 0, &n)) return ReadOutcome::Ok;
  const DWORD error = Inner().GetLastError();
  if (IsRescuableReadError(error)) return ReadOutcome::Bad;
  m_fatal = error;
  return ReadOutcome::Fatal;
}

bool RescueServices::WriteRange(std::uint64_t pos, const std::uint8_t* bytes, std::uint64_t size) {
  if (m_writeError != 0) return false;
  // A write as large as the gathering goes at once (it overlaps no gathered run: a rescue writes each
  // byte once), and so does one the gathering cannot take.
  if (size >= kPendingBytes || !m_gathering.Add(pos, bytes, static_cast<std::size_t>(size)))
    return WritePending() && WriteNow(pos, bytes, size);
  return !m_gathering.Full() || WritePending();
}

bool RescueServices::WritePending() {
  bool ok = m_writeError == 0;
  for (const WriteGathering::Run& run : m_gathering.Runs()) {
    if (!ok) break;
    ok = WriteNow(run.pos, run.bytes, run.size);
  }
  m_gathering.Clear();
  return ok;
}

bool RescueServices::WriteNow(std::uint64_t pos, const std::uint8_t* bytes, std::uint64_t size) {
  const char* failed = nullptr;
  const auto write = [&] {
    DWORD written = 0;
    if (!Inner().SetFilePointerEx(m_work, static_cast<std::int64_t>(pos), nullptr, FILE_BEGIN)) {
      failed = "SetFilePointerEx";
    } else if (!Inner().WriteFile(m_work, bytes, static_cast<DWORD>(size), &written) || written != size) {
      failed = "WriteFile";
    }
  };
  // A write behind the hashed bytes (a byte written twice) leaves the digest describing other bytes: it
  // is dropped, and the pass hashes the image.
  if (m_writtenHash && pos < m_hashedEnd) m_writtenHash.reset();
  if (m_writtenHash && pos == m_hashedEnd) {
    // The worker hashes the bytes while the write waits for the medium.
    m_writtenHash->Hash(bytes, static_cast<DWORD>(size), write);
    m_hashedEnd += size;
  } else {
    write();
  }
  if (!failed) {
    m_workUnflushed = true;
    return true;
  }
  m_writeError = Inner().GetLastError();
  if (m_writeError == ERROR_SUCCESS) m_writeError = ERROR_DISK_FULL;
  m_writeText = Inner().FormatMessage(FORMAT_MESSAGE_FLAGS, m_writeError, LANG_NEUTRAL_DEFAULT).ToUtf8() + " (" +
                failed + " of " + m_workingName.ToUtf8() + ")";
  return false;
}

bool RescueServices::Step(const RescueMap& map) {
  m_mapDirty = true;
  Report(false);
  if (m_writeError != 0 || (m_options.stop && m_options.stop->load() != 0)) return false;
  std::string error;  // a save that fails is tried again at the next change of phase, or on the clock
  if (m_earlyFlush.Started()) {
    // A save waits for the working file's flush; the map it writes is the map as it stands then.
    if (!m_earlyFlush.Done()) return true;
    m_lastPhase = map.currentStatus;
    SaveMap(error, false);
    return true;
  }
  if (map.currentStatus != m_lastPhase || m_options.now() - m_lastSave >= m_options.saveEvery) {
    m_lastPhase = map.currentStatus;
    // The working file is flushed while the reads go on, and the map written once it is on the medium.
    if (m_options.earlyFlush && m_writeError == 0 && WritePending() && m_workUnflushed && m_earlyFlush.Start(m_workFd))
      return true;
    SaveMap(error, false);
  }
  return true;
}

void RescueServices::Report(bool force, bool ended) {
  if (!m_options.progress) return;
  const auto now = m_options.now();
  const bool phaseChanged = m_map.currentStatus != m_lastPhase;
  if (!force && !phaseChanged && now - m_lastProgress < m_options.progressEvery) return;
  m_lastProgress = now;
  RescueProgress p;
  p.phase = m_map.currentStatus;
  p.pass = m_map.currentPass;
  p.rescued = m_map.Bytes(MapStatus::Finished);
  p.untried = m_map.Bytes(MapStatus::NonTried);
  p.total = m_map.Size();
  p.bad = p.total - p.rescued - p.untried;
  p.ended = ended;
  m_options.progress(p);
}

bool RescueServices::CopyEarlierImage() {
  std::vector<std::uint8_t> buffer(1 << 20);
  for (const MapBlock& b : m_map.Ranges(MapStatus::Finished)) {
    for (std::uint64_t at = b.pos; at < b.pos + b.size;) {
      const std::uint64_t n = std::min<std::uint64_t>(buffer.size(), b.pos + b.size - at);
      if (!ReadAt(m_earlierFd, buffer.data(), n, at)) {
        m_writeError = ERROR_READ_FAULT;
        m_writeText = "The image of the earlier run cannot be read: " + std::string(std::strerror(errno));
        return false;
      }
      if (!WriteRange(at, buffer.data(), n)) return false;
      at += n;
    }
  }
  ::close(m_earlierFd);
  m_earlierFd = -1;
  return true;
}

bool RescueServices::RunRescue(Source& source) {
  m_hashedEnd = 0;
  std::string unavailable;
  // Without the library no digest is made here: the image's own hash stage refuses the image, saying why.
  if (m_options.hashAhead && Sha256Available(unavailable)) m_writtenHash = std::make_unique<HashWorker>(kHashRingBytes);
  if (m_earlierFd >= 0 && !CopyEarlierImage()) {
    m_stage = Stage::Failed;
    return false;
  }
  PhasePlan plan;
  plan.sectorSize = m_mapSource.sectorSize;
  plan.largeRead = m_options.largeRead;
  plan.clusterRead = m_options.clusterRead;
  plan.retries = m_options.retries;
  PhaseIo io;
  io.read = [&](std::uint64_t pos, std::uint64_t size, std::uint8_t* into) { return ReadRange(source, pos, size, into); };
  io.write = [&](std::uint64_t pos, const std::uint8_t* bytes, std::uint64_t size) { return WriteRange(pos, bytes, size); };
  // Reads land in the gathering where their bytes would be copied to, so that they are not copied: page
  // aligned, as reads past the cache need (a read the device refuses to take there would switch the
  // store's handle to reads through the cache).
  io.place = [&](std::uint64_t pos, std::uint64_t size) {
    return size < kPendingBytes ? m_gathering.Place(pos, static_cast<std::size_t>(size), 4096) : nullptr;
  };
  io.step = [&](const RescueMap& map) { return Step(map); };
  m_lastPhase = m_map.currentStatus;
  Report(true);
  // The map is there from the start, saying which phase the rescue is in.
  std::string error;
  m_mapDirty = true;
  SaveMap(error, false);
  PhaseEnd end = RunPhases(m_map, plan, io);
  m_mapDirty = true;
  SaveMap(error, true);
  if (m_writtenHash) {
    // The dialog's pass hashes the rest of the image as it writes it. The worker's memory goes before the
    // gathering's, so that the pass's hash takes the larger block (huge_pages keeps the last one freed).
    if (end == PhaseEnd::Finished && m_writeError == 0 && m_hashedEnd > 0) {
      m_hashedPrefix.state = m_writtenHash->TakeDigest();
      m_hashedPrefix.bytes = m_hashedPrefix.state ? m_hashedEnd : 0;
    }
    m_writtenHash.reset();
  }
  if (m_gathering.Empty()) m_gathering.Release();
  Report(true, true);
  if (m_writeError != 0) end = PhaseEnd::Failed;  // a gathered write failed: the map was not saved past it
  switch (end) {
    case PhaseEnd::Finished:
      m_stage = Stage::Rescued;
      m_result.complete = true;
      return true;
    case PhaseEnd::Stopped:
      m_stage = Stage::Stopped;
      m_result.stopped = true;
      return false;
    case PhaseEnd::Failed:
      m_stage = Stage::Failed;
      return false;
  }
  return false;
}

BOOL RescueServices::ServeRead(Source& source, SG_REQ& request, DWORD* bytesReturned) {
  if (m_stage == Stage::Waiting && !m_refused) {
    std::string refusal;
    if (!StartRange(source, request, refusal)) {
      m_refused = true;
      m_refusal = refusal;
    } else {
      RunRescue(source);
    }
  }
  if (m_refused) return OwnError(ERROR_INVALID_DATA, m_refusal);
  if (m_stage == Stage::Failed && m_fatal != 0)
    return OwnError(m_fatal, Inner().FormatMessage(FORMAT_MESSAGE_FLAGS, m_fatal, LANG_NEUTRAL_DEFAULT).ToUtf8());
  const std::uint32_t ss = m_mapSource.sectorSize;
  if (request.sr_start < m_mapSource.firstSector || std::uint64_t{request.sr_num_sec} * ss > request.sr_sglist[0].sb_len)
    return Inner().DeviceIoControl(source.handle, IOCTL_DISK_READ, &request, sizeof(request), nullptr, 0, bytesReturned);
  const std::uint64_t pos = (request.sr_start - m_mapSource.firstSector) * ss;
  const std::uint64_t size = std::uint64_t{request.sr_num_sec} * ss;
  BYTE* buffer = request.sr_sglist[0].sb_buf;
  if (m_stage == Stage::Stopped) {
    // The dialog's next write fails: nothing of this block is written.
    std::memset(buffer, 0, size);
    if (bytesReturned) *bytesReturned = static_cast<DWORD>(size);
    return 1;
  }
  if (!ReadBack(buffer, size, pos))
    return OwnError(ERROR_READ_FAULT, "The rescue cannot read back the image's working file " +
                                          m_workingName.ToUtf8() + ": " + std::strerror(errno));
  if (bytesReturned) *bytesReturned = static_cast<DWORD>(size);
  return 1;
}

// The rescue's writes left the cache as they reached the medium: the dialog's pass reads them back from
// it. Past the cache where the file system can (O_DIRECT): one request per block straight into the
// dialog's buffer, while the layers below hash the block before; through the cache it took a third longer
// on this machine's disk (the kernel's read-ahead in smaller requests, and a copy of every page). Through
// the cache otherwise, with a window read ahead: a window of one block left the pass waiting for the
// medium at every block, and one that began after the block read first left that read to the kernel's
// own small read-ahead.
bool RescueServices::ReadBack(std::uint8_t* buffer, std::uint64_t size, std::uint64_t pos) {
  constexpr std::uint64_t kDirectAlign = 4096;
  const bool aligned = reinterpret_cast<std::uintptr_t>(buffer) % kDirectAlign == 0 && pos % kDirectAlign == 0 &&
                       size % kDirectAlign == 0;
  if (aligned && m_workDirectFd >= 0) {
    if (ReadAt(m_workDirectFd, buffer, size, pos)) return true;
    if (errno != EINVAL) return false;
    ::close(m_workDirectFd);  // the file system takes no such reads after all
    m_workDirectFd = -1;
  }
#ifdef POSIX_FADV_WILLNEED
  ::posix_fadvise(m_workFd, static_cast<off_t>(pos), static_cast<off_t>(size + kReadBackAhead), POSIX_FADV_WILLNEED);
#endif
  return ReadAt(m_workFd, buffer, size, pos);
}

HashedPrefix RescueServices::TakeHashedPrefix(const CString& name) {
  if (m_image == 0 || name != m_imageName || m_stage != Stage::Rescued) return HashedPrefix{};
  return std::exchange(m_hashedPrefix, HashedPrefix{});
}

BOOL RescueServices::WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written) {
  ClearOwnError();
  if (file != 0 && file == m_image) {
    // The image's working file holds the rescue's bytes: a write that is not to happen never reaches it.
    if (m_stage == Stage::Stopped || m_writeError != 0) {
      if (written) *written = 0;
      m_result.stopped = m_stage == Stage::Stopped;
      return m_stage == Stage::Stopped ? OwnError(ERROR_OPERATION_ABORTED, "The copy was interrupted")
                                       : OwnError(m_writeError, m_writeText);
    }
  }
  return Inner().WriteFile(file, buffer, length, written);
}

BOOL RescueServices::FlushFileBuffers(HANDLE file) {
  ClearOwnError();
  const bool image = file != 0 && file == m_image && m_stage == Stage::Rescued;
  if (image && m_options.beforeFinish) {
    CollectUnreadable();
    m_options.beforeFinish(m_result);
  }
  if (!image) return Inner().FlushFileBuffers(file);
  // The map is saved before the layers below finish the image: they give it its name with the rest of
  // the image's files.
  std::string error;
  if (m_mapDirty && !SaveMap(error, true)) return OwnError(ERROR_WRITE_FAULT, "The map of the copy could not be written: " + error);
  const BOOL ok = Inner().FlushFileBuffers(file);
  if (!ok) return ok;
  CollectUnreadable();
  if (!m_result.unreadable.empty())
    return OwnError(ERROR_CRC, UnreadableText(m_result.unreadable, m_finalMapPath.empty() ? m_result.mapPath : m_finalMapPath));
  return ok;
}

BOOL RescueServices::CloseHandle(HANDLE handle) {
  ClearOwnError();
  if (handle != 0 && handle == m_image) {
    std::string error;
    if (m_mapDirty) SaveMap(error, true);  // while the image is open: the layers below take the map as one of its files
    if (m_work != 0) Inner().CloseHandle(m_work);
    m_work = 0;
    const BOOL ok = Inner().CloseHandle(handle);
    EndImage();
    return ok;
  }
  for (auto it = m_sources.begin(); it != m_sources.end(); ++it) {
    if (it->handle != handle) continue;
    if (it->uncached != 0 && it->uncached != INVALID_HANDLE_VALUE) Inner().CloseHandle(it->uncached);
    m_sources.erase(it);
    break;
  }
  return Inner().CloseHandle(handle);
}

void RescueServices::EndImage() {
  m_writtenHash.reset();
  m_hashedPrefix = HashedPrefix{};
  m_earlyFlush.Wait();  // it flushes m_workFd
  if (m_workFd >= 0) ::close(m_workFd);
  if (m_workDirectFd >= 0) ::close(m_workDirectFd);
  m_workDirectFd = -1;
  if (m_earlierFd >= 0) ::close(m_earlierFd);
  m_workFd = m_earlierFd = -1;
  m_image = 0;
}

void RescueServices::CollectUnreadable() {
  const std::uint32_t ss = std::max<std::uint32_t>(m_mapSource.sectorSize, 1);
  m_result.unreadable.clear();
  for (const MapBlock& b : m_map.Blocks()) {
    if (b.status == MapStatus::Finished || b.status == MapStatus::NonTried) continue;
    const SectorRun run{m_mapSource.firstSector + b.pos / ss, b.size / ss};
    if (!m_result.unreadable.empty() && m_result.unreadable.back().first + m_result.unreadable.back().count == run.first) {
      m_result.unreadable.back().count += run.count;
    } else {
      m_result.unreadable.push_back(run);
    }
  }
}

bool RescueServices::SaveMap(std::string& error, bool durable) {
  m_earlyFlush.Wait();
  m_lastSave = m_options.now();
  CollectUnreadable();
  if (m_refused || m_mapSource.sectorSize == 0) return true;
  // After a failed write the map stays as last saved: it may not claim bytes the file did not take.
  if (m_writeError != 0) {
    error = m_writeText;
    return false;
  }
  // The map never claims bytes that the working file could still lose.
  if (!WritePending()) {
    error = m_writeText;
    return false;
  }
  if (m_work != 0 && m_workUnflushed) {
    if (!Inner().FlushFileBuffers(m_work)) {
      error = "FlushFileBuffers of " + m_workingName.ToUtf8() + " failed";
      return false;
    }
    m_workUnflushed = false;
  }
  const std::vector<std::string> comments = {"Mapfile. Created by " + m_options.program, "Current time: " + LocalTime(),
                                             PhaseComment(m_map)};
  if (!ReplaceThrough(Inner(), MapName(), FormatMapfile(m_map, m_mapSource, comments), error, durable)) return false;
  m_mapDirty = false;
  return true;
}
