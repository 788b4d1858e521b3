// What every host backend reports the same way about the stores it found: their records, the registry's
// view of their folders, a store looked up by device name, a sector read checked against its store.
// No handles and no error reporting here: each backend keeps its own and maps the outcomes onto its codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/linux/host_store.h"
#include "storage/records.h"
#include "toolkit/cstring.h"

// The store's record as a store search gives it; `info->cbSize` stays as the caller set it.
void FillStoreInfo(const HostStore& store, STOREINFO* info);

// Partition `index` of the store as a partition search gives it (`info->cbSize` kept); false, with
// `info` untouched, when the store has no such partition.
bool FillPartitionInfo(const HostStore& store, std::size_t index, PARTINFO* info);

// The value `valueName` of the store's registry key: only "Folder" (a string), its terminator included.
// ERROR_INVALID_PARAMETER without `size`; ERROR_FILE_NOT_FOUND for any other name; ERROR_MORE_DATA, with
// the length needed in `*size` and nothing copied, when `data` is null or shorter; else ERROR_SUCCESS.
LONG QueryFolderValue(const HostStore& store, const CString& valueName, DWORD* type, BYTE* data, DWORD* size);

// The profile a registry key names: "DSK1" for "System\StorageManager\Profiles\DSK1\" under
// HKEY_LOCAL_MACHINE; nullopt for any other key.
std::optional<CString> ProfileOfKey(HKEY root, const CString& subKey);

// Where the store with device name `name` ("DSK1") stands in `stores`, -1 when none. `hostStore` gives
// an element's HostStore (a member pointer will do).
template <typename Stores, typename Project = std::identity>
int FindStoreByDevice(const Stores& stores, const CString& name, Project hostStore = {}) {
  const std::string wanted = name.ToUtf8();
  for (std::size_t i = 0; i < stores.size(); ++i) {
    const HostStore& s = std::invoke(hostStore, stores[i]);
    if (s.device == wanted) return static_cast<int>(i);
  }
  return -1;
}

// The same for the name a source is opened by, which may carry the colon of "DSK1:".
template <typename Stores, typename Project = std::identity>
int FindStoreByOpenName(const Stores& stores, const CString& name, Project hostStore = {}) {
  CString device = name;
  device.Remove(u':');
  return FindStoreByDevice(stores, device, hostStore);
}

// The store whose registry key `subKey` under `root` is: a profile key of a store that has a folder
// (a store without one has no key); -1 when there is none.
template <typename Stores, typename Project = std::identity>
int FindStoreOfKey(const Stores& stores, HKEY root, const CString& subKey, Project hostStore = {}) {
  const std::optional<CString> profile = ProfileOfKey(root, subKey);
  if (!profile) return -1;
  const int store = FindStoreByDevice(stores, *profile, hostStore);
  if (store < 0 || std::invoke(hostStore, stores[static_cast<std::size_t>(store)]).folder.empty()) return -1;
  return store;
}

// A sector read request as the store takes it: one buffer, large enough, for sectors inside the store as
// it was listed. On Accepted, the byte offset and length to read.
enum class ReadCheck { Accepted, BadRequest, OutOfRange };
struct CheckedRead {
  ReadCheck check = ReadCheck::BadRequest;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
CheckedRead CheckReadRequest(const HostStore& store, const SG_REQ* request, DWORD inSize);
