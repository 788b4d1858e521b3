// RescueServices: reads around unreadable sectors, keeps the map, resumes from it, and tells the dialog.
#include "rescue/rescue_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "rescue/map_file_io.h"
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

void AddRuns(std::vector<SectorRun>& into, const std::vector<SectorRun>& runs) {
  for (const SectorRun& r : runs) {
    if (!into.empty() && into.back().first + into.back().count == r.first) {
      into.back().count += r.count;
    } else {
      into.push_back(r);
    }
  }
}

}  // namespace

RescueServices::RescueServices(StorageServices& inner, RescueOptions options)
    : ForwardingServices(inner), m_options(std::move(options)) {}

RescueServices::~RescueServices() {
  if (m_resumeFd >= 0) ::close(m_resumeFd);
}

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

HANDLE RescueServices::OpenStore(const CString& deviceName) {
  ClearOwnError();
  const HANDLE h = Inner().OpenStore(deviceName);
  if (h != 0 && h != INVALID_HANDLE_VALUE) m_sources.push_back({h, deviceName, 0});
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
    if (h != 0 && h != INVALID_HANDLE_VALUE) m_sources.push_back({h, name, 0});
    return h;
  }
  if (access != GENERIC_WRITE || disposition != CREATE_ALWAYS || m_image != 0)
    return Inner().CreateFile(name, access, shareMode, disposition, attributes);

  // The image: start its map, or take up the map of an earlier run of the same dump.
  m_result = RescueResult{};
  m_result.active = true;
  m_imageName = name;
  m_rangeBytes = RangeBytesFromImageName(name.str());
  // The map is written as IMAGE.map.part while the dump runs; it takes the name IMAGE.map with the rest
  // of the image's set of files.
  m_result.mapPath = m_options.realPath ? m_options.realPath(name + u".map.part") : std::string();
  m_finalMapPath = m_options.realPath ? m_options.realPath(name + u".map") : std::string();
  std::string refusal;
  bool inPlace = false;
  if (!PrepareResume(name, refusal, inPlace)) {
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
  m_image = h;
  m_firstRead = true;
  m_refused = false;
  m_pending = Pending{};
  m_lastSave = m_options.now();
  if (!m_result.resumed) m_map = RescueMap(m_rangeBytes.value_or(0));
  return h;
}

bool RescueServices::PrepareResume(const CString& imageName, std::string& refusal, bool& inPlace) {
  m_resumeSource.reset();
  if (!m_options.realPath || m_result.mapPath.empty()) return true;
  // The map of an unfinished run, else the map of a finished image that has unreadable sectors.
  const std::string& mapPath = Exists(m_result.mapPath) ? m_result.mapPath : m_finalMapPath;
  if (!Exists(mapPath)) return true;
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

  // The data of the earlier run: its unfinished IMAGE.part (continued in place), or the image it
  // finished with unreadable sectors (read, and left as it is until the new copy replaces it).
  const std::string part = m_options.realPath(imageName + u".part");
  const std::string image = m_options.realPath(imageName);
  std::string from;
  if (Exists(part)) {
    struct stat st {};
    if (::stat(part.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > mapBytes) {
      refusal = part + " is larger than the range its map covers" + afresh;
      return false;
    }
    from = part;
    inPlace = true;
  } else if (Exists(image) && parsed->map.Bytes(MapStatus::Finished) < mapBytes) {
    from = image;
  } else {
    return true;  // nothing to continue: a new copy, and a new map
  }
  m_resumeFd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_resumeFd < 0) {
    refusal = from + " cannot be read: " + std::strerror(errno);
    inPlace = false;
    return false;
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
  return ReadBlock(*source, *request, bytesReturned);
}

bool RescueServices::ReadSectors(HANDLE handle, std::uint64_t sector, std::uint32_t count, BYTE* buffer, DWORD& error) {
  SG_REQ r{};
  r.sr_start = static_cast<DWORD>(sector);
  r.sr_num_sec = count;
  r.sr_num_sg = 1;
  r.sr_sglist[0].sb_buf = buffer;
  r.sr_sglist[0].sb_len = count * m_mapSource.sectorSize;
  DWORD n = 0;
  ++m_result.sourceReads;
  if (Inner().DeviceIoControl(handle, IOCTL_DISK_READ, &r, sizeof(r), nullptr, 0, &n)) return true;
  error = Inner().GetLastError();
  return false;
}

HANDLE RescueServices::Uncached(Source& source) {
  if (source.uncached == 0) {
    source.uncached = Inner().CreateFile(source.device, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_SYSTEM | FILE_FLAG_NO_BUFFERING);
    if (source.uncached == 0) source.uncached = INVALID_HANDLE_VALUE;
  }
  return source.uncached == INVALID_HANDLE_VALUE ? source.handle : source.uncached;
}

bool RescueServices::ReadFromSource(Source& source, std::uint64_t sector, std::uint32_t count, BYTE* buffer,
                                    bool knownBad, std::vector<SectorRun>& bad, DWORD& fatal) {
  // Every read of the copy goes past the system's cache: a read error in the cache's read-ahead would
  // fail the neighbours of a bad sector with it, and make the system read the rest a page at a time.
  const HANDLE h = Uncached(source);
  DWORD error = 0;
  if (!knownBad) {
    if (ReadSectors(h, sector, count, buffer, error)) return true;
    if (!IsRescuableReadError(error)) {
      fatal = error;
      return false;
    }
  }
  const RescuePlan plan{m_options.chunkSectors, m_options.retries};
  const std::vector<SectorRun> runs = RescueBlock(
      [&](std::uint64_t first, std::uint32_t n, std::uint8_t* into) {
        if (fatal != 0) return false;
        DWORD e = 0;
        if (ReadSectors(h, first, n, into, e)) return true;
        if (!IsRescuableReadError(e)) fatal = e;
        return false;
      },
      sector, count, m_mapSource.sectorSize, plan, buffer);
  AddRuns(bad, runs);
  return fatal == 0;
}

BOOL RescueServices::ReadBlock(Source& source, SG_REQ& request, DWORD* bytesReturned) {
  if (m_firstRead) {
    m_firstRead = false;
    m_mapSource = MapSource{source.device.ToUtf8(), request.sr_start, 0, SectorSize(source.handle)};
    if (m_mapSource.sectorSize == 0) m_mapSource.sectorSize = request.sr_sglist[0].sb_len / std::max<DWORD>(request.sr_num_sec, 1);
    m_result.firstSector = request.sr_start;
    m_result.sectorSize = m_mapSource.sectorSize;
    if (m_resumeSource && m_resumeSource->firstSector != request.sr_start) {
      m_refused = true;
      return OwnError(ERROR_INVALID_DATA, m_result.mapPath + " maps the sectors from " +
                                              std::to_string(m_resumeSource->firstSector) + " on, this dump starts at sector " +
                                              std::to_string(request.sr_start) + ": move it away to copy afresh");
    }
  }
  const std::uint32_t ss = m_mapSource.sectorSize;
  if (m_refused || ss == 0 || request.sr_start < m_mapSource.firstSector ||
      std::uint64_t{request.sr_num_sec} * ss > request.sr_sglist[0].sb_len) {
    if (m_refused) return OwnError(m_ownCode, m_ownText);
    return Inner().DeviceIoControl(source.handle, IOCTL_DISK_READ, &request, sizeof(request), nullptr, 0, bytesReturned);
  }
  const std::uint64_t first = request.sr_start;
  const std::uint64_t pos = (first - m_mapSource.firstSector) * ss;
  const std::uint64_t size = std::uint64_t{request.sr_num_sec} * ss;
  BYTE* buffer = request.sr_sglist[0].sb_buf;
  std::vector<SectorRun> bad;
  DWORD fatal = 0;

  // The block in runs of sectors of one status in the map (all non-tried in a new copy).
  for (std::uint64_t at = 0; at < request.sr_num_sec && fatal == 0;) {
    MapStatus status = MapStatus::NonTried;
    std::uint64_t run = request.sr_num_sec - at;
    if (m_result.resumed) {
      const std::uint64_t bytePos = pos + at * ss;
      status = m_map.StatusAt(bytePos);
      for (const MapBlock& b : m_map.Blocks()) {
        if (bytePos >= b.pos && bytePos < b.pos + b.size) {
          run = std::min(run, std::max<std::uint64_t>(1, (b.pos + b.size - bytePos + ss - 1) / ss));
          break;
        }
      }
    }
    BYTE* into = buffer + at * ss;
    const auto count = static_cast<std::uint32_t>(run);
    bool done = false;
    if (status == MapStatus::Finished) {
      // Copied by the earlier run: its bytes come from the earlier image, not from the source.
      const std::uint64_t want = std::uint64_t{count} * ss;
      std::uint64_t got = 0;
      while (got < want) {
        const ssize_t n = ::pread(m_resumeFd, into + got, want - got, static_cast<off_t>(pos + at * ss + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::uint64_t>(n);
      }
      done = got == want;
    }
    if (!done) ReadFromSource(source, first + at, count, into, status == MapStatus::Bad, bad, fatal);
    at += run;
  }
  if (fatal != 0) return OwnError(fatal, Inner().FormatMessage(FORMAT_MESSAGE_FLAGS, fatal, LANG_NEUTRAL_DEFAULT).ToUtf8());
  m_pending = Pending{true, pos, size, std::move(bad)};
  if (bytesReturned) *bytesReturned = static_cast<DWORD>(size);
  return 1;
}

BOOL RescueServices::WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written) {
  ClearOwnError();
  DWORD local = 0;
  DWORD* count = written ? written : &local;
  const BOOL ok = Inner().WriteFile(file, buffer, length, count);
  if (file != m_image || !ok || *count != length || !m_pending.valid) return ok;
  // The block is in the image: the map may say so.
  m_map.Mark(m_pending.pos, m_pending.size, MapStatus::Finished);
  for (const SectorRun& r : m_pending.bad) {
    m_map.Mark((r.first - m_mapSource.firstSector) * m_mapSource.sectorSize, r.count * m_mapSource.sectorSize,
               MapStatus::Bad);
  }
  m_map.currentPos = m_pending.pos + m_pending.size;
  m_pending.valid = false;
  std::string error;
  if (m_options.now() - m_lastSave >= m_options.saveEvery) SaveMap(false, error);  // tried again at the next block
  return ok;
}

BOOL RescueServices::FlushFileBuffers(HANDLE file) {
  ClearOwnError();
  if (file == m_image && !m_firstRead && m_options.beforeFinish) {
    CollectUnreadable();
    m_options.beforeFinish(m_result);
  }
  if (file != m_image || m_firstRead) return Inner().FlushFileBuffers(file);
  // Every block was read and written: every sector of the range was tried. The map says so before the
  // layers below finish the image, which gives it its name with the rest of the image's files.
  m_map.currentPos = m_map.Size();
  m_map.currentStatus = MapStatus::Finished;
  std::string error;
  if (!SaveMap(true, error)) return OwnError(ERROR_WRITE_FAULT, "The map of the copy could not be written: " + error);
  const BOOL ok = Inner().FlushFileBuffers(file);
  if (!ok) return ok;
  m_result.complete = true;
  if (!m_result.unreadable.empty()) return OwnError(ERROR_CRC, UnreadableText(m_result.unreadable, m_finalMapPath));
  return ok;
}

BOOL RescueServices::CloseHandle(HANDLE handle) {
  ClearOwnError();
  if (handle != 0 && handle == m_image) {
    const BOOL ok = Inner().CloseHandle(handle);
    std::string error;
    if (!m_result.complete) SaveMap(false, error);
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
  if (m_resumeFd >= 0) ::close(m_resumeFd);
  m_resumeFd = -1;
  m_image = 0;
}

void RescueServices::CollectUnreadable() {
  const std::uint32_t ss = std::max<std::uint32_t>(m_mapSource.sectorSize, 1);
  m_result.unreadable.clear();
  for (const MapBlock& b : m_map.Ranges(MapStatus::Bad)) {
    m_result.unreadable.push_back({m_mapSource.firstSector + b.pos / ss, b.size / ss});
  }
}

bool RescueServices::SaveMap(bool finished, std::string& error) {
  m_lastSave = m_options.now();
  const std::uint32_t ss = std::max<std::uint32_t>(m_mapSource.sectorSize, 1);
  CollectUnreadable();
  if (m_refused || m_firstRead || m_result.mapPath.empty()) return true;
  m_mapSource.sectors = m_map.Size() / ss;
  const std::vector<std::string> comments = {"Mapfile. Created by " + m_options.program, "Current time: " + LocalTime(),
                                             finished ? "Finished" : "Copying"};
  return ReplaceFile(m_result.mapPath, FormatMapfile(m_map, m_mapSource, comments), error);
}
