// The Windows host's services: handles over the system's file handles, sector reads at offsets, image
// files created inside the registry's folders only, written unbuffered and flushed before success.
#include "platform/windows/windows_services.h"

#include "platform/host_records.h"
#include "platform/windows/windows_folders.h"

namespace {

// Clamps to the largest 32-bit value, so a count of 2^32 or more is reported as 0xFFFFFFFF instead
// of wrapping around.
std::uint32_t Cap32(std::uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value); }

}  // namespace

// Discovery runs once, here. The store list stays fixed for the object's life, so the store
// indices kept in handles remain valid.
std::unique_ptr<WindowsServices> WindowsServices::Create(const WindowsHostOptions& options, std::string& error) {
  auto stores = DiscoverWindowsStores(options, error);
  if (!stores) return nullptr;
  return std::unique_ptr<WindowsServices>(new WindowsServices(std::move(*stores)));
}

WindowsServices::~WindowsServices() {
  // Handles the caller never closed are closed here: a store handle holds its system handle in os,
  // and a file handle holds it inside its image. Close errors are dropped, since a destructor has
  // no way to report them.
  for (auto& [h, handle] : m_handles) {
    std::uint32_t error = 0;
    if (handle.os != win::kInvalid) win::Close(handle.os, error);
    if (handle.image) win::Close(handle.image->File(), error);
  }
}

// Records the error for GetLastError and clears m_driveRefused, so only OpenSource, which sets the
// flag after calling Fail, can leave the administrator hint for FormatMessage. Returns 0, which
// callers cast to FALSE or discard with the comma operator to return INVALID_HANDLE_VALUE.
HANDLE WindowsServices::Fail(DWORD error) {
  m_lastError = error;
  m_driveRefused = false;
  return 0;
}

HANDLE WindowsServices::NewHandle(Handle handle) {
  // Each new handle takes the next value of m_nextHandle, and an erased value is not given out
  // again, so a stale handle finds nothing in m_handles.
  const HANDLE h = m_nextHandle++;
  m_handles.emplace(h, std::move(handle));
  return h;
}

WindowsServices::Handle* WindowsServices::Find(HANDLE h, Kind kind) {
  auto it = m_handles.find(h);
  // A handle of the wrong kind counts as absent, so a partition search or a key cannot be used as
  // a store.
  return it == m_handles.end() || it->second.kind != kind ? nullptr : &it->second;
}

HANDLE WindowsServices::FindFirstStore(STOREINFO* info) {
  if (!info || info->cbSize != sizeof(STOREINFO)) return Fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
  // With no stores the search never starts and no handle is made, so there is nothing to pass to
  // FindCloseStore.
  if (m_stores.empty()) return Fail(ERROR_NO_MORE_ITEMS), INVALID_HANDLE_VALUE;
  FillStoreInfo(m_stores[0].store, info);
  // Store 0 is already filled in, so the search starts with next = 1 and FindNextStore continues
  // from there.
  return NewHandle(Handle(Kind::StoreSearch, -1, 1));
}

BOOL WindowsServices::FindNextStore(HANDLE search, STOREINFO* info) {
  Handle* h = Find(search, Kind::StoreSearch);
  if (!h || !info || info->cbSize != sizeof(STOREINFO)) return static_cast<BOOL>(Fail(ERROR_INVALID_PARAMETER));
  // Example: with 3 stores, FindFirstStore returns store 0, the next two calls give 1 and 2, and
  // the third gives ERROR_NO_MORE_ITEMS with next staying at 3.
  if (h->next >= m_stores.size()) return static_cast<BOOL>(Fail(ERROR_NO_MORE_ITEMS));
  FillStoreInfo(m_stores[h->next++].store, info);
  return 1;
}

BOOL WindowsServices::FindCloseStore(HANDLE search) {
  if (!Find(search, Kind::StoreSearch)) return static_cast<BOOL>(Fail(ERROR_INVALID_HANDLE));
  m_handles.erase(search);
  return 1;
}

// Opens a store for reading, and only for reading.
HANDLE WindowsServices::OpenSource(int store) {
  // store must be a valid index. Both callers pass only non-negative results of the store lookups.
  const WindowsStore& s = m_stores[static_cast<size_t>(store)];
  std::uint32_t error = 0;
  const win::Handle os = win::OpenForReading(CString::FromUtf8(s.store.path).str(), error);
  if (os == win::kInvalid) {
    Fail(error);
    // Set after Fail, which clears it. Only an access-denied refusal of a physical drive, not of
    // an image file, earns the administrator hint in FormatMessage.
    m_driveRefused = !s.store.isImage && error == ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  Handle h(Kind::Store, store);
  h.os = os;
  return NewHandle(std::move(h));
}

HANDLE WindowsServices::OpenStore(const CString& deviceName) {
  const int store = FindStoreByDevice(m_stores, deviceName, &WindowsStore::store);
  if (store < 0) return Fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
  return OpenSource(store);
}

bool WindowsServices::FillPartition(Handle& search, PARTINFO* info) const {
  // next is the partition index. It advances only when a partition was filled, so a call that
  // finds none leaves the search where it was.
  if (!FillPartitionInfo(m_stores[static_cast<size_t>(search.store)].store, search.next, info)) return false;
  ++search.next;
  return true;
}

HANDLE WindowsServices::FindFirstPartition(HANDLE store, PARTINFO* info) {
  Handle* h = Find(store, Kind::Store);
  if (!h || !info || info->cbSize != sizeof(PARTINFO)) return Fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
  // The search copies the store's index, not the store handle, so FindNextPartition reaches the
  // store through m_stores alone.
  Handle search(Kind::PartitionSearch, h->store);
  // A store with no partitions gives ERROR_NO_MORE_ITEMS and creates no search handle.
  if (!FillPartition(search, info)) return Fail(ERROR_NO_MORE_ITEMS), INVALID_HANDLE_VALUE;
  return NewHandle(std::move(search));
}

BOOL WindowsServices::FindNextPartition(HANDLE search, PARTINFO* info) {
  Handle* h = Find(search, Kind::PartitionSearch);
  if (!h || !info || info->cbSize != sizeof(PARTINFO)) return static_cast<BOOL>(Fail(ERROR_INVALID_PARAMETER));
  if (!FillPartition(*h, info)) return static_cast<BOOL>(Fail(ERROR_NO_MORE_ITEMS));
  return 1;
}

BOOL WindowsServices::FindClosePartition(HANDLE search) {
  if (!Find(search, Kind::PartitionSearch)) return static_cast<BOOL>(Fail(ERROR_INVALID_HANDLE));
  m_handles.erase(search);
  return 1;
}

BOOL WindowsServices::Read(Handle& store, const SG_REQ* request, DWORD inSize, DWORD* bytesReturned) {
  // CheckReadRequest judges the request against this store and yields a byte offset and length.
  // Only the first scatter-gather buffer is written.
  const CheckedRead checked = CheckReadRequest(m_stores[static_cast<size_t>(store.store)].store, request, inSize);
  if (checked.check == ReadCheck::BadRequest) return static_cast<BOOL>(Fail(ERROR_INVALID_PARAMETER));
  if (checked.check == ReadCheck::OutOfRange) return static_cast<BOOL>(Fail(ERROR_SECTOR_NOT_FOUND));
  const std::uint64_t offset = checked.offset;
  const std::uint64_t length = checked.length;
  BYTE* out = request->sr_sglist[0].sb_buf;
  std::uint64_t done = 0;
  // ReadAt may deliver fewer bytes than asked, so the loop goes on from where it stopped until the
  // whole length is in the buffer.
  while (done < length) {
    std::uint32_t got = 0, error = 0;
    if (!win::ReadAt(store.os, offset + done, out + done, static_cast<std::uint32_t>(length - done), got, error))
      return static_cast<BOOL>(Fail(error));
    // A read that succeeds with zero bytes means the medium ended before the requested length.
    // Without this check the loop would never end.
    if (got == 0) return static_cast<BOOL>(Fail(ERROR_SECTOR_NOT_FOUND));  // the store ended early
    done += got;
  }
  // The full length is reported only after every byte has arrived. A failure part-way leaves
  // bytesReturned untouched, though the buffer may be partly written.
  if (bytesReturned) *bytesReturned = static_cast<DWORD>(length);
  return 1;
}

BOOL WindowsServices::DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                      DWORD* bytesReturned) {
  // Only store handles accept control codes; searches, files and keys get ERROR_INVALID_HANDLE.
  Handle* h = Find(device, Kind::Store);
  if (!h) return static_cast<BOOL>(Fail(ERROR_INVALID_HANDLE));
  if (code == IOCTL_DISK_GETINFO) {
    // The output size must match exactly; a larger buffer is refused too.
    if (!out || outSize != sizeof(DISK_INFO)) return static_cast<BOOL>(Fail(ERROR_INVALID_PARAMETER));
    const HostStore& s = m_stores[static_cast<size_t>(h->store)].store;
    auto* info = static_cast<DISK_INFO*>(out);
    *info = DISK_INFO{};
    // Example: a 4 TB drive of 512-byte sectors has 7,812,500,000 sectors, more than 32 bits hold,
    // so it reports 0xFFFFFFFF.
    info->di_total_sectors = Cap32(s.sectors);
    info->di_bytes_per_sect = s.bytesPerSector;
    if (bytesReturned) *bytesReturned = sizeof(DISK_INFO);
    return 1;
  }
  if (code == IOCTL_DISK_READ) return Read(*h, static_cast<const SG_REQ*>(in), inSize, bytesReturned);
  // Any other control code is refused here and never reaches the drive.
  return static_cast<BOOL>(Fail(ERROR_INVALID_PARAMETER));
}

HANDLE WindowsServices::CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                                   DWORD attributes) {
  (void)shareMode, (void)attributes;
  // Only two kinds of call are served: opening an existing store for reading, or creating an image
  // file for writing. Every other combination of access and disposition is access denied.
  if (access == GENERIC_READ && disposition == OPEN_EXISTING) {
    // A source opened by name: the store's device name, with or without the colon of "DSK1:".
    const int store = FindStoreByOpenName(m_stores, name, &WindowsStore::store);
    if (store < 0) return Fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
    return OpenSource(store);
  }
  if (access != GENERIC_WRITE || disposition != CREATE_ALWAYS) return Fail(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;

  std::u16string path;
  // The name must resolve into a registry folder before anything is created, so no file is made
  // outside those folders.
  if (const DWORD error = ResolveFile(name, path)) return Fail(error), INVALID_HANDLE_VALUE;
  std::uint32_t error = 0;
  const win::Handle os = win::CreateUnbuffered(path, error);
  if (os == win::kInvalid) return Fail(error), INVALID_HANDLE_VALUE;
  Handle h(Kind::File);
  // From here the image owns the system handle, and CloseHandle and the destructor reach it
  // through File().
  h.image = std::make_unique<UnbufferedImage>(os);
  return NewHandle(std::move(h));
}

// "\Folder\name": the folder must be one the registry gives, the name a plain file name in it. `path` is
// the file's path as Windows writes it.
DWORD WindowsServices::ResolveFile(const CString& name, std::u16string& path) const {
  const std::u16string& text = name.str();
  // Example: "\D:\x.img" gives cut = 3, folder "D:" and file "x.img". "\x.img" gives cut = 0 and
  // is refused, because it has no folder part.
  const size_t cut = text.find_last_of(u'\\');
  if (text.empty() || text[0] != u'\\' || cut == 0 || cut == std::u16string::npos) return ERROR_PATH_NOT_FOUND;
  const std::string folder = CString(text.substr(1, cut - 1)).ToUtf8();
  const std::u16string file = text.substr(cut + 1);
  bool known = false;
  // The folder must equal some store's folder text exactly, compared as UTF-8, and an empty folder
  // text never matches. "\D:\sub\x.img" therefore needs "D:\sub" itself to be a folder.
  for (const WindowsStore& s : m_stores) known = known || (!s.store.folder.empty() && s.store.folder == folder);
  if (!known) return ERROR_PATH_NOT_FOUND;
  // Because cut is the last '\', the file name has no backslash. These checks also keep out '/', a
  // colon, wildcards, quotes, angle brackets, '|', NUL, and "." or "..".
  if (file.empty() || file == u"." || file == u".." || file.find_first_of(u"/:*?\"<>|") != std::u16string::npos ||
      file.find(u'\0') != std::u16string::npos)
    return ERROR_INVALID_PARAMETER;
  // The dialog path minus its leading '\', e.g. "D:\x.img".
  path = FilePathOf(text);
  return 0;
}

const HostStore* WindowsServices::StoreOf(const CString& deviceName) const {
  const int store = FindStoreByOpenName(m_stores, deviceName, &WindowsStore::store);
  return store < 0 ? nullptr : &m_stores[static_cast<std::size_t>(store)].store;
}

std::string WindowsServices::RealPath(const CString& name) const {
  std::u16string path;
  // A refused name gives empty text instead of an error code.
  return ResolveFile(name, path) == 0 ? CString(path).ToUtf8() : std::string();
}

bool WindowsServices::IsSource(const CString& deviceName, const CString& name) const {
  const HostStore* store = StoreOf(deviceName);
  std::u16string path;
  // A name that does not resolve into a folder is never the source, whatever file it might point
  // to.
  if (!store || ResolveFile(name, path) != 0) return false;
  return win::SameFile(CString::FromUtf8(store->path).str(), path);
}

// A rename within one folder; write-through returns once the rename is on the medium.
BOOL WindowsServices::MoveFileEx(const CString& existing, const CString& newName, DWORD flags) {
  std::u16string from, to;
  if (const DWORD error = ResolveFile(existing, from)) return static_cast<BOOL>(Fail(error));
  if (const DWORD error = ResolveFile(newName, to)) return static_cast<BOOL>(Fail(error));
  // Directory parts are compared as text: "D:\a.img" to "D:\b.img" passes, but a move between two
  // different folders is refused even when both are on one volume.
  if (from.substr(0, from.find_last_of(u'\\')) != to.substr(0, to.find_last_of(u'\\')))
    return static_cast<BOOL>(Fail(ERROR_NOT_SAME_DEVICE));
  std::uint32_t error = 0;
  // Only the replace and write-through bits are passed on; other flag bits are ignored.
  if (!win::Move(from, to, (flags & MOVEFILE_REPLACE_EXISTING) != 0, (flags & MOVEFILE_WRITE_THROUGH) != 0, error))
    return static_cast<BOOL>(Fail(error));
  return 1;
}

BOOL WindowsServices::DeleteFile(const CString& name) {
  std::u16string path;
  if (const DWORD error = ResolveFile(name, path)) return static_cast<BOOL>(Fail(error));
  std::uint32_t error = 0;
  if (!win::Remove(path, error)) return static_cast<BOOL>(Fail(error));
  return 1;
}

BOOL WindowsServices::WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written) {
  // Zeroed first, so a refused call reports no bytes written.
  if (written) *written = 0;
  Handle* h = Find(file, Kind::File);
  // A null buffer is allowed only when length is 0.
  if (!h || (!buffer && length)) return static_cast<BOOL>(Fail(ERROR_INVALID_HANDLE));
  std::uint32_t done = 0, error = 0;
  const bool ok = h->image->Append(static_cast<const BYTE*>(buffer), length, done, error);
  // done is reported even on failure, so the caller learns how many bytes Append took before it
  // stopped.
  if (written) *written = done;
  return ok ? 1 : static_cast<BOOL>(Fail(error));
}

BOOL WindowsServices::FlushFileBuffers(HANDLE file) {
  Handle* h = Find(file, Kind::File);
  if (!h) return static_cast<BOOL>(Fail(ERROR_INVALID_HANDLE));
  std::uint32_t error = 0;
  return h->image->Flush(error) ? 1 : static_cast<BOOL>(Fail(error));
}

// The image file is written in order: the position moves to its end or past it, never back.
BOOL WindowsServices::SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* newPosition,
                                       DWORD moveMethod) {
  Handle* h = Find(file, Kind::File);
  if (!h) return static_cast<BOOL>(Fail(ERROR_INVALID_HANDLE));
  // Before the position only the end was written, so FILE_END counts from where the bytes end.
  const std::int64_t base = moveMethod == FILE_BEGIN ? 0 : static_cast<std::int64_t>(h->image->Position());
  // Rejects an unknown method, a target before 0 (position 100 with distance -200), and a sum past
  // INT64_MAX. These are checked before adding, so the addition cannot overflow.
  if ((moveMethod != FILE_BEGIN && moveMethod != FILE_CURRENT && moveMethod != FILE_END) ||
      (distance < 0 && base + distance < 0) || (distance > 0 && base > INT64_MAX - distance))
    return static_cast<BOOL>(Fail(ERROR_INVALID_PARAMETER));
  std::uint32_t error = 0;
  if (!h->image->MoveTo(static_cast<std::uint64_t>(base + distance), error)) return static_cast<BOOL>(Fail(error));
  // newPosition is written only after MoveTo has succeeded.
  if (newPosition) *newPosition = base + distance;
  return 1;
}

BOOL WindowsServices::SetEndOfFile(HANDLE file) {
  Handle* h = Find(file, Kind::File);
  if (!h) return static_cast<BOOL>(Fail(ERROR_INVALID_HANDLE));
  std::uint32_t error = 0;
  return h->image->EndHere(error) ? 1 : static_cast<BOOL>(Fail(error));
}

BOOL WindowsServices::CloseHandle(HANDLE handle) {
  auto it = m_handles.find(handle);
  // Only stores and files close here. Searches and keys have their own close calls and are
  // refused.
  if (it == m_handles.end() || (it->second.kind != Kind::Store && it->second.kind != Kind::File))
    return static_cast<BOOL>(Fail(ERROR_INVALID_HANDLE));
  std::uint32_t error = 0;
  // A tail still waiting in the aligned block goes to the file first: closing loses no written byte.
  const bool tailKept = it->second.kind != Kind::File || it->second.image->Flush(error);
  // The system handle is taken out before erase, which destroys the Handle and its image.
  const win::Handle os = it->second.kind == Kind::Store ? it->second.os : it->second.image->File();
  // Erased before closing, so the handle is gone even when the flush or close fails, and a retry
  // finds nothing.
  m_handles.erase(it);
  std::uint32_t closeError = 0;
  const bool closed = win::Close(os, closeError);
  // A lost tail is reported ahead of a close failure, since written bytes did not reach the file.
  if (!tailKept) return static_cast<BOOL>(Fail(error));
  return closed ? 1 : static_cast<BOOL>(Fail(closeError));
}

BOOL WindowsServices::GetDiskFreeSpaceEx(const CString& folder, std::uint64_t* freeToCaller, std::uint64_t* total,
                                         std::uint64_t* totalFree) {
  if (folder.IsEmpty()) return static_cast<BOOL>(Fail(ERROR_PATH_NOT_FOUND));
  std::uint64_t a = 0, b = 0, c = 0;
  std::uint32_t error = 0;
  // FolderDirectory turns "D:" into "D:\", so the query is about the drive's root.
  if (!win::DiskFree(FolderDirectory(folder.str()), a, b, c, error)) return static_cast<BOOL>(Fail(error));
  if (freeToCaller) *freeToCaller = a;
  if (total) *total = b;
  if (totalFree) *totalFree = c;
  return 1;
}

// The registry is a read-only view: one key per store with a folder, named after its device name.
LONG WindowsServices::RegOpenKeyEx(HKEY root, const CString& subKey, DWORD options, DWORD access, HKEY* key) {
  (void)options, (void)access;
  const int store = FindStoreOfKey(m_stores, root, subKey, &WindowsStore::store);
  // A null key pointer is reported as not found, the same as an unknown key.
  if (!key || store < 0) return ERROR_FILE_NOT_FOUND;
  *key = NewHandle(Handle(Kind::Key, store));
  return ERROR_SUCCESS;
}

LONG WindowsServices::RegQueryValueEx(HKEY key, const CString& valueName, DWORD* type, BYTE* data, DWORD* size) {
  Handle* h = Find(key, Kind::Key);
  // Registry calls return their error code directly and leave m_lastError as it was.
  if (!h) return ERROR_INVALID_PARAMETER;
  return QueryFolderValue(m_stores[static_cast<size_t>(h->store)].store, valueName, type, data, size);
}

LONG WindowsServices::RegCloseKey(HKEY key) {
  if (!Find(key, Kind::Key)) return ERROR_INVALID_HANDLE;
  m_handles.erase(key);
  return ERROR_SUCCESS;
}

void WindowsServices::GlobalMemoryStatus(MEMORYSTATUS* status) {
  // dwLength is kept across the zeroing, so the caller's structure keeps its size field.
  const DWORD length = status->dwLength;
  *status = MEMORYSTATUS{};
  status->dwLength = length;
  const win::Memory memory = win::MemoryStatus();
  status->dwMemoryLoad = memory.load;
  // Amounts of 4 GiB or more clamp to 0xFFFFFFFF. The virtual fields repeat the physical figures.
  status->dwTotalPhys = status->dwTotalVirtual = Cap32(memory.totalPhys);
  status->dwAvailPhys = status->dwAvailVirtual = Cap32(memory.availPhys);
}

// Page-aligned, so that a whole block goes to the image file without a copy.
void* WindowsServices::Allocate(std::size_t size) {
  std::uint32_t error = 0;
  void* block = win::AllocatePages(size, error);
  // On failure null is returned and the system's error is recorded.
  if (!block) Fail(error);
  return block;
}

void WindowsServices::Release(void* block) { win::FreePages(block); }

CString WindowsServices::FormatMessage(DWORD flags, DWORD code, DWORD languageId) {
  (void)flags, (void)languageId;
  CString text(win::ErrorText(code));
  // Example: opening "\\.\PhysicalDrive1" without rights fails with ERROR_ACCESS_DENIED and sets
  // m_driveRefused, so this text carries the hint. Any later failure clears the flag through Fail.
  if (code == ERROR_ACCESS_DENIED && m_driveRefused)
    text += u" Reading a physical drive needs administrator rights: run Vorsk as administrator.";
  return text;
}
