// Boot record entries, and ReadBootRecord: sector 0 of the selected store into the partition rows.
#include "storage/boot_record.h"

#include <algorithm>

#include "storage/gpt.h"
#include "storage/units.h"
#include "toolkit/wide_format.h"
#include "ui/dump_dlg.h"

namespace {
// Assembles four bytes with the least significant first: bytes 01 02 03 04 give 0x04030201.
DWORD ReadLe32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}
// The inverse of ReadLe32: the low byte goes to p[0].
void WriteLe32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
}  // namespace

// The type byte is at offset 4, the start sector at 8 and the sector count at 12, both
// little-endian; index counts from 0.
BootEntry ParseBootEntry(const BYTE* sector, int index) {
  const BYTE* e = sector + kBootEntryOffset + kBootEntrySize * index;
  return {e[4], ReadLe32(e + 8), ReadLe32(e + 12)};
}

// Only the type byte and the two counts are written, and the type is cut to its low byte; the
// entry's other bytes keep what the sector held.
void WriteBootEntry(BYTE* sector, int index, const BootEntry& entry) {
  BYTE* e = sector + kBootEntryOffset + kBootEntrySize * index;
  e[4] = static_cast<BYTE>(entry.type);
  WriteLe32(e + 8, entry.start);
  WriteLe32(e + 12, entry.sectors);
}

// Returns 1 on success and 0 on any failure, and every path after a successful open closes the
// store. m_bootRecordStore is set only on success, recording which store the rows belong to.
int CDumpDlg::ReadBootRecord() {
  const HANDLE store = m_sys.OpenStore(m_storeDevice[m_selStore]);
  // Both a null handle and INVALID_HANDLE_VALUE count as failure.
  if (store == 0 || store == INVALID_HANDLE_VALUE) {
    ReportApiError(u"OpenStore");
    return 0;
  }

  m_bytesReturned = 0;
  DISK_INFO info{};
  m_ioResult = m_sys.DeviceIoControl(store, IOCTL_DISK_GETINFO, nullptr, 0, &info, sizeof(info), &m_bytesReturned);
  if (m_ioResult == 0) {
    ReportApiError(u"IOCTL_DISK_GETINFO");
    m_txtInfo.SetWindowText(u"ERROR: Cannot get DiskInfo from store");
    m_sys.CloseHandle(store);
    return 0;
  }
  // Sector 0 must fit the buffer and hold the whole partition table.
  if (!IsSupportedSectorSize(info.di_bytes_per_sect)) {
    m_txtInfo.SetWindowText(Format(u"ERROR: Unsupported sector size %d", info.di_bytes_per_sect));
    m_sys.CloseHandle(store);
    return 0;
  }

  // A single-sector read of sector 0 into m_sectorBuf, sized by the sector size checked above.
  SG_REQ request{};
  request.sr_start = 0;
  request.sr_num_sec = 1;
  request.sr_num_sg = 1;
  request.sr_status = 0;
  request.sr_callback = nullptr;
  request.sr_sglist[0].sb_buf = m_sectorBuf;
  request.sr_sglist[0].sb_len = info.di_bytes_per_sect;
  m_bytesReturned = 0;
  m_ioResult = m_sys.DeviceIoControl(store, IOCTL_DISK_READ, &request, sizeof(request), nullptr, 0, &m_bytesReturned);
  if (m_ioResult == 0) {
    ReportApiError(u"IOCTL_DISK_READ");
    m_txtInfo.SetWindowText(u"ERROR: IOCTL_DISK_READ failed");
    m_sys.CloseHandle(store);
    return 0;
  }

  // A protective entry stands for a GUID partition table behind it; otherwise the four entries are the
  // table, parsed as far as the store's partition count goes.
  int result = 1;
  // Refusals are cleared before either branch, so no row keeps a refusal from an earlier read;
  // ReadGptRows sets them again for partitions out of range.
  for (CString& refusal : m_partRefusal) refusal = CString();
  if (HasProtectiveEntry(m_sectorBuf)) {
    result = ReadGptRows(store, info.di_bytes_per_sect);
  } else {
    // At most four rows, and no more than the store's partition count: a count of 2 reads entries
    // 0 and 1.
    const DWORD rows = std::min<DWORD>(m_storePartCount[m_selStore], kBootEntries);
    for (DWORD i = 0; i < rows; ++i) {
      const BootEntry entry = ParseBootEntry(m_sectorBuf, static_cast<int>(i));
      m_partType[i] = entry.type;
      // Boot-record rows carry no type name; only GPT rows fill it.
      m_partTypeName[i] = CString();
      m_partStart[i] = entry.start;
      m_mbrSectors[i] = entry.sectors;
    }
    m_bootRows = static_cast<int>(rows);
    m_bootIsGpt = false;
  }
  if (result) m_bootRecordStore = m_selStore;
  m_sys.CloseHandle(store);
  return result;
}
