// The simulated device's services: stores and partitions from its description, sectors generated or
// read from an image file, files written into real directories, faults injected by call number.
#include "platform/sim/sim_services.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "storage/record_text.h"

namespace {

// RegOpenKeyEx accepts only subkeys that start with this prefix; the text after it, up to a
// trailing backslash, is the profile name.
const std::u16string kProfilesKey = u"System\\StorageManager\\Profiles\\";

std::string Utf8(const CString& s) { return s.ToUtf8(); }

}  // namespace

// Built once; FaultOpFromName searches it in this order.
const std::vector<FaultOp>& AllFaultOps() {
  static const std::vector<FaultOp> ops = {
      FaultOp::FindFirstStore,   FaultOp::FindNextStore,      FaultOp::OpenStore,    FaultOp::FindFirstPartition,
      FaultOp::FindNextPartition, FaultOp::IoctlDiskGetInfo, FaultOp::IoctlDiskRead, FaultOp::CreateFile,
      FaultOp::WriteFile,        FaultOp::FlushFileBuffers,   FaultOp::GetDiskFreeSpaceEx, FaultOp::RegOpenKeyEx,
      FaultOp::RegQueryValueEx,  FaultOp::Alloc, FaultOp::MoveFileEx,
      FaultOp::SetFilePointerEx, FaultOp::SetEndOfFile, FaultOp::DeleteFile};
  return ops;
}

// These strings are what the call log stores and what FaultOpFromName matches, so each must stay
// distinct.
const char* FaultOpName(FaultOp op) {
  switch (op) {
    case FaultOp::FindFirstStore: return "FindFirstStore";
    case FaultOp::FindNextStore: return "FindNextStore";
    case FaultOp::OpenStore: return "OpenStore";
    case FaultOp::FindFirstPartition: return "FindFirstPartition";
    case FaultOp::FindNextPartition: return "FindNextPartition";
    case FaultOp::IoctlDiskGetInfo: return "IOCTL_DISK_GETINFO";
    case FaultOp::IoctlDiskRead: return "IOCTL_DISK_READ";
    case FaultOp::CreateFile: return "CreateFile";
    case FaultOp::WriteFile: return "WriteFile";
    case FaultOp::FlushFileBuffers: return "FlushFileBuffers";
    case FaultOp::GetDiskFreeSpaceEx: return "GetDiskFreeSpaceEx";
    case FaultOp::RegOpenKeyEx: return "RegOpenKeyEx";
    case FaultOp::RegQueryValueEx: return "RegQueryValueEx";
    case FaultOp::Alloc: return "alloc";
    case FaultOp::MoveFileEx: return "MoveFileEx";
    case FaultOp::SetFilePointerEx: return "SetFilePointerEx";
    case FaultOp::SetEndOfFile: return "SetEndOfFile";
    case FaultOp::DeleteFile: return "DeleteFile";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

// Exact, case-sensitive match: "alloc" is found, "ALLOC" gives nullopt.
std::optional<FaultOp> FaultOpFromName(const std::string& name) {
  for (FaultOp op : AllFaultOps()) {
    if (name == FaultOpName(op)) return op;
  }
  return std::nullopt;
}

// Rebuilds the 512-byte unit for each unit touched and copies only the slice needed, so offset and
// length need not be aligned. For example, offset 1000 with length 100 takes 24 bytes from unit 1
// (bytes 488..511) and then 76 bytes from unit 2.
void FillSectorPattern(std::uint64_t offset, BYTE* out, std::size_t length) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  BYTE unitBytes[512];
  for (std::size_t i = 0; i < length;) {
    const std::uint64_t at = offset + i;
    // Unit numbers are cut to 32 bits, matching the eight hex digits written.
    const auto unit = static_cast<std::uint32_t>(at / 512);
    char line[16] = {'s', 'e', 'c', 't', 'o', 'r', ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\n'};
    // Most significant nibble first: unit 0x1F prints as 0000001F.
    for (int d = 0; d < 8; ++d) line[7 + d] = kHex[(unit >> (28 - 4 * d)) & 0xF];
    for (int k = 0; k < 32; ++k) std::memcpy(unitBytes + 16 * k, line, 16);
    const std::size_t inUnit = static_cast<std::size_t>(at % 512);
    const std::size_t n = std::min<std::size_t>(512 - inUnit, length - i);
    std::memcpy(out + i, unitBytes + inUnit, n);
    i += n;
  }
}

// Table sectors are built once, keyed by store index, and overlaid on every generated read of that
// store; a store too small for a table gets an empty map.
SimServices::SimServices(SimDevice device) : m_device(std::move(device)) {
  for (std::size_t i = 0; i < m_device.stores.size(); ++i) {
    const SimStore& s = m_device.stores[i];
    if (s.gpt) m_gptSectors[static_cast<int>(i)] = GptSectors(*s.gpt, s.bytesPerSector, s.sectors);
  }
}

// Closes file handles still open and the image files that ReadSectors opened on first use.
SimServices::~SimServices() {
  for (auto& [h, handle] : m_handles) {
    if (handle.fd >= 0) ::close(handle.fd);
  }
  for (auto& [store, fd] : m_imageFds) ::close(fd);
}

// Returns one operation's logged calls in call order, matched by the name Record stored, which for
// guarded calls is the FaultOpName spelling.
std::vector<SimCall> SimServices::Calls(const std::string& op) const {
  std::vector<SimCall> out;
  for (const SimCall& c : m_calls) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

// Empty when the folder is unknown; fileName is appended unchecked.
std::string SimServices::RealPath(const std::u16string& folder, const std::string& fileName) const {
  auto it = m_device.folders.find(folder);
  return it == m_device.folders.end() ? std::string() : it->second.path + "/" + fileName;
}

// Maps "\Folder\name" to its real file, or to an empty string when ResolveFile rejects the name.
std::string SimServices::RealPath(const CString& name) const {
  std::u16string folder;
  std::string real;
  return ResolveFile(name, folder, real) == ERROR_SUCCESS ? real : std::string();
}

// True when the named file is the very file backing the store's image, compared by device and
// inode so that two paths to one file match; a store with generated contents never matches.
bool SimServices::IsSource(const CString& deviceName, const CString& name) const {
  const int store = StoreByDevice(deviceName);
  const std::string real = RealPath(name);
  if (store < 0 || real.empty() || m_device.stores[static_cast<std::size_t>(store)].image.empty()) return false;
  struct stat source {}, image {};
  return ::stat(m_device.stores[static_cast<std::size_t>(store)].image.c_str(), &source) == 0 &&
         ::stat(real.c_str(), &image) == 0 && source.st_dev == image.st_dev && source.st_ino == image.st_ino;
}

// Gives the first sector and sector count of the folder's file system, only when the folder lies
// on this store; onSectors 0 means up to the end, so onFirst 200 on a 1000-sector store gives 800.
std::optional<std::pair<std::uint64_t, std::uint64_t>> SimServices::FolderSectors(const CString& deviceName,
                                                                                const CString& name) const {
  std::u16string folder;
  std::string real;
  const int store = StoreByDevice(deviceName);
  if (store < 0 || ResolveFile(name, folder, real) != ERROR_SUCCESS) return std::nullopt;
  // Cannot throw: ResolveFile succeeds only for a folder in the map.
  const SimFolder& where = m_device.folders.at(folder);
  if (where.onStore.IsEmpty() || StoreByDevice(where.onStore) != store) return std::nullopt;
  const std::uint64_t sectors = m_device.stores[static_cast<std::size_t>(store)].sectors;
  return std::make_pair(where.onFirst, where.onSectors != 0 ? where.onSectors : sectors - where.onFirst);
}

// Every guarded call comes here first: it is logged, then counted per operation. After a power cut
// every call gets m_powerOff and the counts stop. Otherwise the first matching fault in the
// device's list wins; a persistent fault at call 3 fails calls 3, 4, 5 and on.
const SimFault* SimServices::Enter(FaultOp op, std::string args) {
  // Logging comes before the power check because Record can trigger the cut, so the call that
  // crosses powerCutAfter already fails; with a limit of 5, the sixth call fails.
  Record(FaultOpName(op), std::move(args));
  if (m_powerCut) return &m_powerOff;
  const std::uint64_t n = ++m_callCounts[op];
  for (const SimFault& f : m_device.faults) {
    if (f.op == op && (n == f.call || (f.persistent && n > f.call))) {
      ++m_faultsInjected;
      return &f;
    }
  }
  return nullptr;
}

// Unguarded calls such as CloseHandle are logged too and so count toward powerCutAfter.
void SimServices::Record(const char* op, std::string args) {
  m_calls.push_back({op, std::move(args)});
  if (m_device.powerCutAfter != 0 && m_calls.size() > m_device.powerCutAfter) CutPower();
}

// Only the first cut rolls the medium back.
void SimServices::CutPower() {
  if (m_powerCut) return;
  m_powerCut = true;
  m_medium.CutPower();
}

// Returns 0 and leaves the error for GetLastError, so callers can write `return Fail(e),
// INVALID_HANDLE_VALUE`.
BOOL SimServices::Fail(DWORD error) {
  m_lastError = error;
  return 0;
}

// Handles come from a counter and are not reused while this object lives.
HANDLE SimServices::NewHandle(Handle handle) {
  const HANDLE h = m_nextHandle++;
  m_handles.emplace(h, handle);
  return h;
}

// A handle of another kind counts as unknown, so a file handle passed to FindNextStore fails like
// a closed one.
SimServices::Handle* SimServices::Find(HANDLE h, std::initializer_list<Kind> kinds) {
  auto it = m_handles.find(h);
  if (it == m_handles.end()) return nullptr;
  return std::find(kinds.begin(), kinds.end(), it->second.kind) == kinds.end() ? nullptr : &it->second;
}

// Compares against the configured name after it is cut to the STOREINFO field, so an overlong
// device name is found only by its cut form.
int SimServices::StoreByDevice(const CString& name) const {
  for (size_t i = 0; i < m_device.stores.size(); ++i) {
    // The storage manager knows a store by the name it reports, cut to the record's field.
    STOREINFO probe{};
    SetFieldText(probe.szDeviceName, m_device.stores[i].device);
    if (FieldText(probe.szDeviceName) == name) return static_cast<int>(i);
  }
  return -1;
}

void SimServices::FillStoreInfo(int store, STOREINFO* info) const {
  const SimStore& s = m_device.stores[static_cast<size_t>(store)];
  // cbSize survives the reset so the caller's record still passes the size check on the next call.
  const DWORD size = info->cbSize;
  *info = STOREINFO{};
  info->cbSize = size;
  SetFieldText(info->szDeviceName, s.device);
  SetFieldText(info->szStoreName, s.name);
  info->sdi.cbSize = sizeof(STORAGEDEVICEINFO);
  SetFieldText(info->sdi.szProfile, s.profile);
  info->snNumSectors = s.sectors;
  info->dwBytesPerSector = s.bytesPerSector;
  // partitionCount can differ from the listed partitions, so a reported count need not match what
  // the enumeration delivers.
  info->dwPartitionCount = s.partitionCount.value_or(static_cast<DWORD>(s.partitions.size()));
  if (s.removable) info->dwAttributes |= STORE_ATTRIBUTE_REMOVABLE;
}

// Store 0 is filled here; FindNextStore continues from the handle's `next`, which must start past
// it.
HANDLE SimServices::FindFirstStore(STOREINFO* info) {
  const SimFault* fault = Enter(FaultOp::FindFirstStore, "");
  if (fault) return Fail(fault->error), INVALID_HANDLE_VALUE;
  // The fault check runs before argument checks, so an injected error wins over a bad parameter;
  // cbSize must match exactly.
  if (!info || info->cbSize != sizeof(STOREINFO)) return Fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
  if (m_device.stores.empty()) return Fail(ERROR_NO_MORE_ITEMS), INVALID_HANDLE_VALUE;
  FillStoreInfo(0, info);
  return NewHandle(Handle(Kind::StoreSearch, -1, 1));
}

BOOL SimServices::FindNextStore(HANDLE search, STOREINFO* info) {
  const SimFault* fault = Enter(FaultOp::FindNextStore, "");
  if (fault) return Fail(fault->error);
  Handle* h = Find(search, {Kind::StoreSearch});
  if (!h || !info || info->cbSize != sizeof(STOREINFO)) return Fail(ERROR_INVALID_PARAMETER);
  // Even a call that finds no more items has already used up a call number in Enter.
  if (h->next >= static_cast<int>(m_device.stores.size())) return Fail(ERROR_NO_MORE_ITEMS);
  FillStoreInfo(h->next++, info);
  return 1;
}

// Logged but not guarded: closing takes no fault and still works after a power cut.
BOOL SimServices::FindCloseStore(HANDLE search) {
  Record("FindCloseStore", "");
  if (!Find(search, {Kind::StoreSearch})) return Fail(ERROR_INVALID_HANDLE);
  m_handles.erase(search);
  return 1;
}

HANDLE SimServices::OpenStore(const CString& deviceName) {
  const SimFault* fault = Enter(FaultOp::OpenStore, Utf8(deviceName));
  if (fault) return Fail(fault->error), INVALID_HANDLE_VALUE;
  const int store = StoreByDevice(deviceName);
  if (store < 0) return Fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
  return NewHandle(Handle(Kind::Store, store));
}

HANDLE SimServices::FindFirstPartition(HANDLE store, PARTINFO* info) {
  const SimFault* fault = Enter(FaultOp::FindFirstPartition, "");
  if (fault) return Fail(fault->error), INVALID_HANDLE_VALUE;
  Handle* h = Find(store, {Kind::Store});
  if (!h || !info || info->cbSize != sizeof(PARTINFO)) return Fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
  // A fresh search over the same store; FillPartition advances it, so the stored handle already
  // points past the first partition.
  Handle search(Kind::PartitionSearch, h->store);
  if (!FillPartition(search, info)) return Fail(ERROR_NO_MORE_ITEMS), INVALID_HANDLE_VALUE;
  return NewHandle(search);
}

BOOL SimServices::FindNextPartition(HANDLE search, PARTINFO* info) {
  const SimFault* fault = Enter(FaultOp::FindNextPartition, "");
  if (fault) return Fail(fault->error);
  Handle* h = Find(search, {Kind::PartitionSearch});
  if (!h || !info || info->cbSize != sizeof(PARTINFO)) return Fail(ERROR_INVALID_PARAMETER);
  if (!FillPartition(*h, info)) return Fail(ERROR_NO_MORE_ITEMS);
  return 1;
}

// Advances search.next only on success; the rest of the record is reset to zero before the fields
// are set.
bool SimServices::FillPartition(Handle& search, PARTINFO* info) const {
  const SimStore& s = m_device.stores[static_cast<size_t>(search.store)];
  if (search.next >= static_cast<int>(s.partitions.size())) return false;
  const SimPartition& p = s.partitions[static_cast<size_t>(search.next++)];
  const DWORD size = info->cbSize;
  *info = PARTINFO{};
  info->cbSize = size;
  SetFieldText(info->szPartitionName, p.name);
  SetFieldText(info->szFileSys, p.fileSystem);
  info->snNumSectors = p.sectors;
  info->bPartType = p.type;
  return true;
}

BOOL SimServices::FindClosePartition(HANDLE search) {
  Record("FindClosePartition", "");
  if (!Find(search, {Kind::PartitionSearch})) return Fail(ERROR_INVALID_HANDLE);
  m_handles.erase(search);
  return 1;
}

// Counts the read against every bad range it touches; true when one of them fails it.
bool SimServices::HitsBadSectors(int store, std::uint64_t start, std::uint64_t count) {
  const std::vector<SimBadRange>& bad = m_device.stores[static_cast<size_t>(store)].badSectors;
  bool fails = false;
  for (size_t i = 0; i < bad.size(); ++i) {
    // Skips ranges that do not overlap the half-open request [start, start + count).
    if (start >= bad[i].first + bad[i].count || bad[i].first >= start + count) continue;
    // The counter for each store and range counts requests, not sectors: readableAfter 2 fails the
    // first two overlapping requests and lets the third through. It is bumped for every
    // overlapping range, even once another range has already failed the request.
    const std::uint64_t before = m_badReads[{store, i}]++;
    fails = fails || !bad[i].readableAfter || before < *bad[i].readableAfter;
  }
  return fails;
}

BOOL SimServices::ReadSectors(int store, DWORD start, DWORD count, BYTE* out) {
  const SimStore& s = m_device.stores[static_cast<size_t>(store)];
  const std::uint64_t bps = s.bytesPerSector;
  // Checked in 64 bits so start + count cannot wrap; a read past the end is refused before bad
  // ranges count it.
  if (std::uint64_t{start} + count > s.sectors) return Fail(ERROR_SECTOR_NOT_FOUND);
  // Bad ranges apply to image-backed and generated stores alike.
  if (HitsBadSectors(store, start, count)) return Fail(ERROR_CRC);
  const std::uint64_t offset = std::uint64_t{start} * bps;
  const std::uint64_t length = std::uint64_t{count} * bps;
  if (!s.image.empty()) {
    auto it = m_imageFds.find(store);
    // The image is opened on the first read and kept in m_imageFds until destruction.
    if (it == m_imageFds.end()) {
      const int fd = ::open(s.image.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return Fail(ERROR_NOT_READY);
      it = m_imageFds.emplace(store, fd).first;
    }
    std::uint64_t done = 0;
    while (done < length) {
      // pread may return fewer bytes than asked, so the loop continues until the request is full,
      // retrying on EINTR.
      const ssize_t n = ::pread(it->second, out + done, static_cast<size_t>(length - done),
                                static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail(ERROR_SECTOR_NOT_FOUND);  // past the image's end, or unreadable
      done += static_cast<std::uint64_t>(n);
    }
    return 1;
  }
  // Generated contents: the pattern first, then sector 0 and any table sectors overwrite their
  // parts.
  FillSectorPattern(offset, out, static_cast<size_t>(length));
  // Sector 0 holds the boot record built from the description, or nothing at all.
  if (start == 0) {
    // Sector 0 is zeroed even with no boot record; the entries and the signature are written only
    // when there are entries and sectors have at least 512 bytes.
    std::memset(out, 0, static_cast<size_t>(bps));
    if (!s.bootRecord.empty() && bps >= 512) {
      for (size_t i = 0; i < s.bootRecord.size() && i < 4; ++i) WriteBootEntry(out, static_cast<int>(i), s.bootRecord[i]);
      out[510] = 0x55;
      out[511] = 0xAA;
    }
  }
  // Table sectors, including the protective sector 0, replace what was generated. With 512-byte
  // sectors the front of the table fills sectors 0..33, so reading 4 sectors from 32 copies 32 and
  // 33 and leaves 34 and 35 as the pattern.
  const auto gpt = m_gptSectors.find(store);
  if (gpt != m_gptSectors.end()) {
    for (auto it = gpt->second.lower_bound(start); it != gpt->second.end() && it->first < std::uint64_t{start} + count;
         ++it) {
      // Each stored sector is exactly bps bytes, since GptSectors built it with the same sector
      // size.
      std::memcpy(out + (it->first - start) * bps, it->second.data(), static_cast<size_t>(bps));
    }
  }
  return 1;
}

// Only the two disk ioctls are simulated; a store handle and a device handle from CreateFile both
// work.
BOOL SimServices::DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                  DWORD* bytesReturned) {
  if (code == IOCTL_DISK_GETINFO) {
    const SimFault* fault = Enter(FaultOp::IoctlDiskGetInfo, "");
    if (fault) return Fail(fault->error);
    Handle* h = Find(device, {Kind::Store, Kind::Device});
    if (!h || !out || outSize != sizeof(DISK_INFO)) return Fail(ERROR_INVALID_PARAMETER);
    const SimStore& s = m_device.stores[static_cast<size_t>(h->store)];
    auto* info = static_cast<DISK_INFO*>(out);
    *info = DISK_INFO{};
    // The sector count is cut to the record's 32 bits.
    info->di_total_sectors = static_cast<DWORD>(s.sectors);
    info->di_bytes_per_sect = s.bytesPerSector;
    if (bytesReturned) *bytesReturned = sizeof(DISK_INFO);
    return 1;
  }
  if (code == IOCTL_DISK_READ) {
    const auto* req = static_cast<const SG_REQ*>(in);
    // The request is logged before it is checked; a malformed one is logged as "bad request"
    // without reading its buffer list.
    std::string args = req && inSize == sizeof(SG_REQ) ? "start=" + std::to_string(req->sr_start) +
                                                             " count=" + std::to_string(req->sr_num_sec) +
                                                             " len=" + std::to_string(req->sr_sglist[0].sb_len)
                                                       : "bad request";
    const SimFault* fault = Enter(FaultOp::IoctlDiskRead, std::move(args));
    if (fault) return Fail(fault->error);
    Handle* h = Find(device, {Kind::Store, Kind::Device});
    // Only requests with a single buffer are accepted.
    if (!h || !req || inSize != sizeof(SG_REQ) || req->sr_num_sg != 1 || !req->sr_sglist[0].sb_buf)
      return Fail(ERROR_INVALID_PARAMETER);
    const SimStore& s = m_device.stores[static_cast<size_t>(h->store)];
    // The buffer must hold every sector requested: 8 sectors of 512 bytes need an sb_len of at
    // least 4096.
    if (std::uint64_t{req->sr_num_sec} * s.bytesPerSector > req->sr_sglist[0].sb_len)
      return Fail(ERROR_INVALID_PARAMETER);
    // The delay is applied to every request that gets this far, including those ReadSectors then
    // fails.
    if (m_device.readDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_device.readDelayMs));
    // ReadSectors has already set the error.
    if (!ReadSectors(h->store, req->sr_start, req->sr_num_sec, req->sr_sglist[0].sb_buf)) return 0;
    if (bytesReturned) *bytesReturned = req->sr_num_sec * s.bytesPerSector;
    return 1;
  }
  // Other codes are logged, take no fault and always fail.
  Record("DeviceIoControl", "code=" + std::to_string(code));
  return Fail(ERROR_INVALID_PARAMETER);
}

// Two modes only: a read-only open of a store by device name, for raw sector reads, or write
// access to a file in one of the device's folders; every other combination is refused.
HANDLE SimServices::CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                               DWORD attributes) {
  (void)attributes;
  const SimFault* fault =
      Enter(FaultOp::CreateFile, Utf8(name) + (access == GENERIC_WRITE ? " write" : access == GENERIC_READ ? " read" : " ?"));
  if (fault) return Fail(fault->error), INVALID_HANDLE_VALUE;

  if (access == GENERIC_READ && disposition == OPEN_EXISTING) {
    const int store = StoreByDevice(name);
    if (store < 0) return Fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
    return NewHandle(Handle(Kind::Device, store));
  }
  if (access != GENERIC_WRITE || (disposition != CREATE_ALWAYS && disposition != OPEN_ALWAYS))
    return Fail(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;

  std::u16string folder;
  std::string real;
  if (const DWORD error = ResolveFile(name, folder, real)) return Fail(error), INVALID_HANDLE_VALUE;
  if (m_device.folders.at(folder).readOnly) return Fail(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
  m_medium.Created(real);  // before the truncation: a file that was there was durable as it stood
  // No O_TRUNC here: the file is emptied only after the lock is taken, so a refused open leaves
  // another writer's bytes intact.
  const int fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
  // Without FILE_SHARE_WRITE no other handle may write the file: locked before it is emptied.
  if (!(shareMode & FILE_SHARE_WRITE) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return Fail(ERROR_SHARING_VIOLATION), INVALID_HANDLE_VALUE;
  }
  // OPEN_ALWAYS keeps the existing bytes and writes from offset 0.
  if (disposition == CREATE_ALWAYS && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return Fail(ERROR_WRITE_FAULT), INVALID_HANDLE_VALUE;
  }
  // `bytes` follows the write position from 0 and is what maxFileBytes is checked against.
  Handle h(Kind::File);
  h.fd = fd;
  h.folder = folder;
  h.path = real;
  return NewHandle(h);
}

// "\Folder\name": the folder must be one of the device's, the name a plain file name inside it.
DWORD SimServices::ResolveFile(const CString& name, std::u16string& folderName, std::string& real) const {
  const std::u16string& path = name.str();
  // Folders are tried in map order, and the first whose prefix matches decides, even when the rest
  // of the name is then rejected.
  for (const auto& [folder, where] : m_device.folders) {
    const std::u16string prefix = u"\\" + folder + u"\\";
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    const std::u16string file = path.substr(prefix.size());
    // Rejects empty and dot names, embedded separators and NULs, so the name cannot reach a
    // subdirectory or the parent.
    if (file.empty() || file == u"." || file == u".." || file.find_first_of(u"\\/") != std::u16string::npos ||
        file.find(u'\0') != std::u16string::npos)
      return ERROR_INVALID_PARAMETER;
    folderName = folder;
    real = where.path + "/" + CString(file).ToUtf8();
    return ERROR_SUCCESS;
  }
  // No folder matched.
  return ERROR_PATH_NOT_FOUND;
}

// The call is logged and counted before the handle is checked, so a write on a bad handle still
// uses a call number.
BOOL SimServices::WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written) {
  const SimFault* fault = Enter(FaultOp::WriteFile, std::to_string(length));
  if (written) *written = 0;
  Handle* h = Find(file, {Kind::File});
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  DWORD toWrite = length;
  DWORD shortError = 0;
  // A fault without shortWrite fails the whole write; with it, half is written and success
  // returned, leaving the fault's error, or ERROR_DISK_FULL when it is 0: a 1000-byte write stores
  // 500.
  if (fault && !fault->shortWrite) return Fail(fault->error);
  if (fault) {
    toWrite = length / 2;
    shortError = fault->error ? fault->error : ERROR_DISK_FULL;
  }
  // A folder given a number of free bytes fills up when they are used.
  const SimFolder& folder = m_device.folders.at(h->folder);
  if (folder.freeBytes) {
    // A running total per folder, shared by every file there and read by GetDiskFreeSpaceEx; it
    // grows by what is allowed before the real write runs.
    std::uint64_t& used = m_written[h->folder];
    // With freeBytes 1000 and 900 used, a 300-byte write stores 100, sets ERROR_DISK_FULL and
    // still succeeds.
    const std::uint64_t room = *folder.freeBytes > used ? *folder.freeBytes - used : 0;
    if (toWrite > room) {
      toWrite = static_cast<DWORD>(room);
      shortError = ERROR_DISK_FULL;
    }
    used += toWrite;
  }
  // A folder whose file system limits the size of a file stops each file there.
  if (folder.maxFileBytes) {
    // Measured from the handle's position: a 4096-byte limit at position 4000 allows 96 more
    // bytes.
    const std::uint64_t room = *folder.maxFileBytes > h->bytes ? *folder.maxFileBytes - h->bytes : 0;
    if (toWrite > room) {
      toWrite = static_cast<DWORD>(room);
      shortError = ERROR_FILE_TOO_LARGE;
    }
  }
  DWORD done = 0;
  const auto* bytes = static_cast<const BYTE*>(buffer);
  while (done < toWrite) {
    const ssize_t n = ::write(h->fd, bytes + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    // A failing real write returns failure even after part of the bytes were written.
    if (n <= 0) return Fail(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
    done += static_cast<DWORD>(n);
  }
  h->bytes += done;
  if (written) *written = done;
  // A cut-short write still succeeds; the caller learns of it only from *written falling below
  // length and from GetLastError.
  if (shortError) m_lastError = shortError;
  return 1;
}

BOOL SimServices::FlushFileBuffers(HANDLE file) {
  const SimFault* fault = Enter(FaultOp::FlushFileBuffers, "");
  if (fault) return Fail(fault->error);
  Handle* h = Find(file, {Kind::File});
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  m_medium.Flushed(h->path);  // what was written so far now survives a power cut
  return 1;
}

BOOL SimServices::SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* newPosition,
                                   DWORD moveMethod) {
  const SimFault* fault = Enter(FaultOp::SetFilePointerEx, std::to_string(distance) + " " + std::to_string(moveMethod));
  if (fault) return Fail(fault->error);
  Handle* h = Find(file, {Kind::File});
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  // Only the three standard methods map to lseek origins; any other is invalid.
  const int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR
                     : moveMethod == FILE_END ? SEEK_END : -1;
  if (whence < 0) return Fail(ERROR_INVALID_PARAMETER);
  const off_t at = ::lseek(h->fd, static_cast<off_t>(distance), whence);
  // lseek refuses a resulting position below zero.
  if (at < 0) return Fail(ERROR_INVALID_PARAMETER);
  h->bytes = static_cast<std::uint64_t>(at);  // a write goes on from here
  if (newPosition) *newPosition = at;
  return 1;
}

BOOL SimServices::SetEndOfFile(HANDLE file) {
  const SimFault* fault = Enter(FaultOp::SetEndOfFile, "");
  if (fault) return Fail(fault->error);
  Handle* h = Find(file, {Kind::File});
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  // Cuts or extends the file to the current position; EFBIG maps to ERROR_DISK_FULL.
  const off_t at = ::lseek(h->fd, 0, SEEK_CUR);
  if (at < 0 || ::ftruncate(h->fd, at) != 0) return Fail(errno == EFBIG ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
  return 1;
}

// Searches and registry keys have their own close calls; passing one here fails with
// ERROR_INVALID_HANDLE.
BOOL SimServices::CloseHandle(HANDLE handle) {
  Record("CloseHandle", "");
  Handle* h = Find(handle, {Kind::Store, Kind::Device, Kind::File});
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  if (h->fd >= 0) ::close(h->fd);
  m_handles.erase(handle);
  return 1;
}

// Renames only within one folder, and only a regular file; lstat means a symbolic link counts as
// not regular.
BOOL SimServices::MoveFileEx(const CString& existing, const CString& newName, DWORD flags) {
  const SimFault* fault = Enter(FaultOp::MoveFileEx, Utf8(existing) + " -> " + Utf8(newName) +
                                                  ((flags & MOVEFILE_REPLACE_EXISTING) ? " replace" : ""));
  if (fault) return Fail(fault->error);
  std::u16string fromFolder, toFolder;
  std::string from, to;
  if (const DWORD error = ResolveFile(existing, fromFolder, from)) return Fail(error);
  if (const DWORD error = ResolveFile(newName, toFolder, to)) return Fail(error);
  if (fromFolder != toFolder) return Fail(ERROR_INVALID_PARAMETER);
  if (m_device.folders.at(toFolder).readOnly) return Fail(ERROR_ACCESS_DENIED);
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return Fail(ERROR_FILE_NOT_FOUND);
  if (!S_ISREG(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // Without MOVEFILE_REPLACE_EXISTING, renameat2 refuses an existing target atomically, which maps
  // to ERROR_ALREADY_EXISTS.
  const unsigned int how = (flags & MOVEFILE_REPLACE_EXISTING) ? 0 : RENAME_NOREPLACE;
  // Both names are adopted before the rename so the medium has the state they had on the medium; a
  // replaced target is then restored by a cut unless the folder was flushed.
  m_medium.Adopt(from);
  m_medium.Adopt(to);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), how) != 0)
    return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
  // The new name survives a power cut only once the folder is flushed, which write-through does.
  m_medium.Renamed(from, to, (flags & MOVEFILE_WRITE_THROUGH) != 0);
  return 1;
}

BOOL SimServices::DeleteFile(const CString& name) {
  const SimFault* fault = Enter(FaultOp::DeleteFile, Utf8(name));
  if (fault) return Fail(fault->error);
  std::u16string folder;
  std::string real;
  if (const DWORD error = ResolveFile(name, folder, real)) return Fail(error);
  if (m_device.folders.at(folder).readOnly) return Fail(ERROR_ACCESS_DENIED);
  struct stat st {};
  if (::lstat(real.c_str(), &st) != 0) return Fail(ERROR_FILE_NOT_FOUND);
  if (!S_ISREG(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // Adopted before the unlink so that a cut restores the file with its durable bytes; nothing here
  // flushes the folder.
  m_medium.Adopt(real);
  if (::unlink(real.c_str()) != 0) return Fail(ERROR_ACCESS_DENIED);
  // Like a rename, the removal survives a power cut once the folder is flushed.
  m_medium.Removed(real);
  return 1;
}

// statvfs is asked only when a configured figure is missing.
BOOL SimServices::GetDiskFreeSpaceEx(const CString& folder, std::uint64_t* freeToCaller, std::uint64_t* total,
                                     std::uint64_t* totalFree) {
  const SimFault* fault = Enter(FaultOp::GetDiskFreeSpaceEx, Utf8(folder));
  if (fault) return Fail(fault->error);
  auto it = m_device.folders.find(folder.str());
  if (it == m_device.folders.end()) return Fail(ERROR_PATH_NOT_FOUND);
  std::uint64_t freeBytes = 0, totalBytes = 0;
  if (!it->second.freeBytes || !it->second.totalBytes) {
    struct statvfs st {};
    if (::statvfs(it->second.path.c_str(), &st) != 0) return Fail(ERROR_PATH_NOT_FOUND);
    freeBytes = std::uint64_t{st.f_bavail} * st.f_frsize;
    totalBytes = std::uint64_t{st.f_blocks} * st.f_frsize;
  }
  // Set free bytes are used up by the writes into the folder, as WriteFile counts them.
  if (it->second.freeBytes) {
    const std::uint64_t used = m_written.count(it->first) ? m_written.at(it->first) : 0;
    // Set free bytes shrink by what WriteFile has counted: 1000 set with 900 written reports 100.
    freeBytes = *it->second.freeBytes > used ? *it->second.freeBytes - used : 0;
  }
  if (freeToCaller) *freeToCaller = freeBytes;
  if (total) *total = it->second.totalBytes.value_or(totalBytes);
  // The caller's figure and the total free figure are the same.
  if (totalFree) *totalFree = freeBytes;
  return 1;
}

// Accepts only HKEY_LOCAL_MACHINE and "System\StorageManager\Profiles\<profile>\" with the
// trailing backslash: "...Profiles\Main\" gives profile "Main".
LONG SimServices::RegOpenKeyEx(HKEY root, const CString& subKey, DWORD options, DWORD access, HKEY* key) {
  (void)options, (void)access;
  const SimFault* fault = Enter(FaultOp::RegOpenKeyEx, Utf8(subKey));
  // A fault with error 0 still fails, as not found; registry calls return their error instead of
  // setting the last error.
  if (fault) return static_cast<LONG>(fault->error ? fault->error : ERROR_FILE_NOT_FOUND);
  const std::u16string& path = subKey.str();
  // The prefix check runs first, so path.back() is only read from a non-empty path.
  if (root != HKEY_LOCAL_MACHINE || !key || path.compare(0, kProfilesKey.size(), kProfilesKey) != 0 ||
      path.back() != u'\\')
    return ERROR_FILE_NOT_FOUND;
  const std::u16string profile = path.substr(kProfilesKey.size(), path.size() - kProfilesKey.size() - 1);
  // A profile present with no value still opens; only the value query then fails.
  if (!m_device.registry.count(profile)) return ERROR_FILE_NOT_FOUND;
  // The key handle keeps the profile name in its folder field.
  Handle h(Kind::Key);
  h.folder = profile;
  *key = NewHandle(h);
  return ERROR_SUCCESS;
}

LONG SimServices::RegQueryValueEx(HKEY key, const CString& valueName, DWORD* type, BYTE* data, DWORD* size) {
  const SimFault* fault = Enter(FaultOp::RegQueryValueEx, Utf8(valueName));
  if (fault) return static_cast<LONG>(fault->error ? fault->error : ERROR_FILE_NOT_FOUND);
  Handle* h = Find(key, {Kind::Key});
  if (!h || !size) return ERROR_INVALID_PARAMETER;
  // Cannot throw: the profile was checked when the key was opened, and the registry is not changed
  // here.
  const std::optional<CString>& value = m_device.registry.at(h->folder);
  if (valueName != CString(u"Folder") || !value) return ERROR_FILE_NOT_FOUND;
  // The size includes the terminating NUL: "abc" needs 8 bytes.
  const DWORD needed = static_cast<DWORD>((value->GetLength() + 1) * sizeof(WCHAR));
  if (type) *type = 1;  // a string
  // A null or short buffer gets back the size needed, for the usual ask-then-read pair of calls.
  if (!data || *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, value->c_str(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LONG SimServices::RegCloseKey(HKEY key) {
  Record("RegCloseKey", "");
  if (!Find(key, {Kind::Key})) return ERROR_INVALID_HANDLE;
  m_handles.erase(key);
  return ERROR_SUCCESS;
}

void SimServices::GlobalMemoryStatus(MEMORYSTATUS* status) {
  Record("GlobalMemoryStatus", "");
  const DWORD length = status->dwLength;
  *status = MEMORYSTATUS{};
  status->dwLength = length;
  // Reports at least 32 MiB in total, and never less than the available figure.
  status->dwTotalVirtual = 32u << 20 > m_device.availVirtual ? 32u << 20 : m_device.availVirtual;
  status->dwAvailVirtual = m_device.availVirtual;
}

// Guarded like the services, so a fault fails one allocation, with ERROR_NOT_ENOUGH_MEMORY when
// its error is 0; m_blocks counts live blocks and Release lowers it.
void* SimServices::Allocate(std::size_t size) {
  const SimFault* fault = Enter(FaultOp::Alloc, std::to_string(size));
  if (fault) return Fail(fault->error ? fault->error : ERROR_NOT_ENOUGH_MEMORY), nullptr;
  void* block = std::malloc(size);
  if (block) ++m_blocks;
  return block;
}

// Releasing null is logged and leaves the count unchanged.
void SimServices::Release(void* block) {
  Record("release", "");
  if (block) --m_blocks;
  std::free(block);
}

// Flags and language are ignored; a code without a text gives an empty string.
CString SimServices::FormatMessage(DWORD flags, DWORD code, DWORD languageId) {
  (void)flags, (void)languageId;
  static const std::map<DWORD, const char16_t*> texts = {
      {ERROR_SUCCESS, u"The operation completed successfully."},
      {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
      {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
      {ERROR_ACCESS_DENIED, u"Access is denied."},
      {ERROR_INVALID_HANDLE, u"The handle is invalid."},
      {ERROR_NOT_ENOUGH_MEMORY, u"Not enough storage is available to process this command."},
      {ERROR_NO_MORE_FILES, u"There are no more files."},
      {ERROR_NOT_READY, u"The device is not ready."},
      {ERROR_CRC, u"Data error (cyclic redundancy check)."},
      {ERROR_SECTOR_NOT_FOUND, u"The drive cannot find the sector requested."},
      {ERROR_WRITE_FAULT, u"The system cannot write to the specified device."},
      {ERROR_READ_FAULT, u"The system cannot read from the specified device."},
      {ERROR_SHARING_VIOLATION, u"The process cannot access the file because it is being used by another process."},
      {ERROR_HANDLE_EOF, u"Reached the end of the file."},
      {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
      {ERROR_DISK_FULL, u"There is not enough space on the disk."},
      {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists."},
      {ERROR_MORE_DATA, u"More data is available."},
      {ERROR_NO_MORE_ITEMS, u"No more data is available."},
      {ERROR_OPERATION_ABORTED, u"The I/O operation has been aborted because of either a thread exit or an application request."},
      {ERROR_IO_DEVICE, u"The request could not be performed because of an I/O device error."},
      {ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file."},
      {ERROR_WRITE_PROTECT, u"The media is write protected."},
      {ERROR_NOT_SAME_DEVICE, u"The system cannot move the file to a different disk drive."},
      {ERROR_GEN_FAILURE, u"A device attached to the system is not functioning."},
      {ERROR_NOT_SUPPORTED, u"The request is not supported."},
      {ERROR_BUSY, u"The requested resource is in use."},
      {ERROR_FILENAME_EXCED_RANGE, u"The filename or extension is too long."},
      {ERROR_FILE_TOO_LARGE, u"The file size exceeds the limit allowed and cannot be saved."},
      {ERROR_OPERATION_ABORTED, u"The I/O operation has been aborted because of either a thread exit or an application request."},
      {ERROR_CANT_RESOLVE_FILENAME, u"The name of the file cannot be resolved by the system."},
  };
  auto it = texts.find(code);
  return it == texts.end() ? CString() : CString(it->second);
}
