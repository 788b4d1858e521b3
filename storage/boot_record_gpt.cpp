// ReadGptRows: the partition rows from the GUID partition table behind a protective entry.
#include <algorithm>
#include <cstdint>

#include "storage/gpt_reader.h"
#include "toolkit/wide_format.h"
#include "ui/dump_dlg.h"

namespace {
// The dialog's sector numbers, and the read request's, have 32 bits.
constexpr std::uint64_t kLastSector32 = 0xFFFFFFFFu;
}  // namespace

int CDumpDlg::ReadGptRows(HANDLE store, DWORD bytesPerSector) {
  const SectorReader read = [&](std::uint64_t lba, std::uint32_t count, BYTE* out) {
    SG_REQ request{};
    request.sr_start = static_cast<DWORD>(lba);  // ReadGpt asks for no sector beyond kLastSector32
    request.sr_num_sec = count;
    request.sr_num_sg = 1;
    request.sr_status = 0;
    request.sr_callback = nullptr;
    request.sr_sglist[0].sb_buf = out;
    request.sr_sglist[0].sb_len = count * bytesPerSector;
    m_bytesReturned = 0;
    m_ioResult =
        m_sys.DeviceIoControl(store, IOCTL_DISK_READ, &request, sizeof(request), nullptr, 0, &m_bytesReturned);
    if (m_ioResult == 0) {
      ReportApiError(u"IOCTL_DISK_READ");
      m_txtInfo.SetWindowText(u"ERROR: IOCTL_DISK_READ failed");
      return false;
    }
    return true;
  };
  const GptTable table = ReadGpt(read, bytesPerSector, m_storeSectorsFull[m_selStore], kLastSector32);
  if (table.status == GptTable::Status::ReadFailed) return 0;
  if (table.status == GptTable::Status::Damaged) {
    m_txtInfo.SetWindowText(CString(u"ERROR: Both copies of the GPT are damaged\n") + CString::FromUtf8(table.why));
    return 0;
  }

  // The table holds kMaxPartitions rows: further entries are left out. A partition that reaches beyond
  // the dialog's 32-bit sector numbers stays in its row, so that every other row keeps its place beside
  // the storage manager's list, but is refused alone: never cut to 32 bits, never a range to copy or to
  // search for hidden sectors (its start is one no copy can begin at, its sectors none).
  const auto rows = static_cast<int>(std::min<std::size_t>(table.rows.size(), kMaxPartitions));
  for (int i = 0; i < rows; ++i) {
    const GptRow& row = table.rows[static_cast<std::size_t>(i)];
    const std::string name = GptTypeName(row.typeGuid);
    m_partType[i] = 0;  // a GUID partition has a type GUID, no type byte
    m_partTypeName[i] = CString::FromUtf8(name.empty() ? GuidText(row.typeGuid) : name);
    if (row.last > kLastSector32 || row.sectors > kLastSector32) {
      m_partRefusal[i] = Format(u"ERROR: GPT partition %u (sectors %llu to %llu) lies beyond 32-bit sector numbers",
                                row.entry + 1, row.first, row.last);
      m_partStart[i] = static_cast<DWORD>(kLastSector32);
      m_mbrSectors[i] = 0;
      continue;
    }
    m_partStart[i] = static_cast<DWORD>(row.first);
    m_mbrSectors[i] = static_cast<DWORD>(row.sectors);
  }
  m_bootRows = rows;
  m_bootIsGpt = true;
  return 1;
}
