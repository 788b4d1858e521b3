// The host backends' shared records: filled from a HostStore alone, the same on every platform.
#include "platform/host_records.h"

#include <cstring>
#include <string>

#include "storage/record_text.h"

namespace {

const std::u16string kProfilesKey = u"System\\StorageManager\\Profiles\\";

}  // namespace

void FillStoreInfo(const HostStore& s, STOREINFO* info) {
  // The record is zeroed whole so that no field from an earlier query stays behind, and cbSize is
  // saved first and put back afterwards.
  const DWORD size = info->cbSize;
  *info = STOREINFO{};
  info->cbSize = size;
  SetFieldText(info->szDeviceName, CString::FromUtf8(s.device));
  SetFieldText(info->szStoreName, CString::FromUtf8(s.storeName));
  info->sdi.cbSize = sizeof(STORAGEDEVICEINFO);
  SetFieldText(info->sdi.szProfile, CString::FromUtf8(s.device));  // each store is a profile of its own
  info->snNumSectors = s.sectors;
  info->dwBytesPerSector = s.bytesPerSector;
  info->dwPartitionCount = static_cast<DWORD>(s.partitions.size());
  if (s.removable) info->dwAttributes |= STORE_ATTRIBUTE_REMOVABLE;
}

bool FillPartitionInfo(const HostStore& s, std::size_t index, PARTINFO* info) {
  if (index >= s.partitions.size()) return false;
  const HostPartition& p = s.partitions[index];
  const DWORD size = info->cbSize;
  *info = PARTINFO{};
  info->cbSize = size;
  SetFieldText(info->szPartitionName, CString::FromUtf8(p.name));
  SetFieldText(info->szFileSys, CString::FromUtf8(p.fileSystem));
  info->snNumSectors = p.sectors;
  info->bPartType = p.type;
  return true;
}

// A null `type` is allowed and simply not filled; only `size` is required.
LONG QueryFolderValue(const HostStore& s, const CString& valueName, DWORD* type, BYTE* data, DWORD* size) {
  if (!size) return ERROR_INVALID_PARAMETER;
  if (valueName != CString(u"Folder")) return ERROR_FILE_NOT_FOUND;
  const CString value = CString::FromUtf8(s.folder);
  // The size counts the terminator: a 5-character folder needs 6 WCHARs.
  const DWORD needed = static_cast<DWORD>((value.GetLength() + 1) * sizeof(WCHAR));
  if (type) *type = 1;  // a string
  // A null `data` acts as a size query, answered with the same ERROR_MORE_DATA as a buffer that is
  // too short.
  if (!data || *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, value.c_str(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

std::optional<CString> ProfileOfKey(HKEY root, const CString& subKey) {
  const std::u16string& path = subKey.str();
  // The key must sit under HKEY_LOCAL_MACHINE, extend past the prefix, start with it and end in a
  // backslash. A key of the prefix alone is refused by the `<=` test.
  if (root != HKEY_LOCAL_MACHINE || path.size() <= kProfilesKey.size() ||
      path.compare(0, kProfilesKey.size(), kProfilesKey) != 0 || path.back() != u'\\')
    return std::nullopt;
  // The trailing backslash is dropped: "...\Profiles\DSK1\" yields "DSK1".
  return CString(path.substr(kProfilesKey.size(), path.size() - kProfilesKey.size() - 1));
}

CheckedRead CheckReadRequest(const HostStore& s, const SG_REQ* request, DWORD inSize) {
  // There must be exactly one scatter/gather buffer, it must be non-null, and the input must be
  // exactly one SG_REQ.
  if (!request || inSize != sizeof(SG_REQ) || request->sr_num_sg != 1 || !request->sr_sglist[0].sb_buf) return {};
  // The product is formed in 64 bits: 8 sectors of 512 bytes need an sb_len of at least 4096.
  const std::uint64_t length = std::uint64_t{request->sr_num_sec} * s.bytesPerSector;
  if (length > request->sr_sglist[0].sb_len) return {};
  // A range that leaves the store as it was listed reads nothing.
  if (std::uint64_t{request->sr_start} + request->sr_num_sec > s.sectors) return {ReadCheck::OutOfRange};
  return {ReadCheck::Accepted, std::uint64_t{request->sr_start} * s.bytesPerSector, length};
}
