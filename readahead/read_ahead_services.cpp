// The read-ahead layer: small sector reads served from windows of up to 1 MiB.
#include "readahead/read_ahead_services.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {
constexpr std::uintptr_t kPageBytes = 4096;
}  // namespace

bool ReadAheadServices::Fill(HANDLE device, std::uint64_t first) {
  // The store's geometry is asked for once per handle. A failed query, or a sector size of zero or
  // larger than kSmallRead, turns read-ahead off for that handle.
  if (m_sectorSize == 0) {
    DISK_INFO info{};
    DWORD n = 0;
    if (!Inner().DeviceIoControl(device, IOCTL_DISK_GETINFO, nullptr, 0, &info, sizeof(info), &n) ||
        info.di_bytes_per_sect == 0 || info.di_bytes_per_sect > kSmallRead) {
      m_off = true;
    } else {
      m_sectorSize = info.di_bytes_per_sect;
      m_sectors = info.di_total_sectors;
    }
  }
  if (m_off || first >= m_sectors) return false;
  // Sector numbers of a request are 32 bits wide: a window never reaches past them.
  const std::uint64_t addressable = std::uint64_t{0xFFFFFFFF} + 1 - first;
  // With 512-byte sectors a full window is 2048 sectors. Near the store's end it shrinks to what
  // is left.
  const std::uint64_t count = std::min({std::uint64_t{kWindowBytes / m_sectorSize}, m_sectors - first, addressable});
  const std::size_t bytes = static_cast<std::size_t>(count * m_sectorSize);
  // One page of slack lets m_window start on a page boundary wherever the vector's data lands. The
  // buffer only grows here.
  if (m_room.size() < bytes + kPageBytes) m_room.resize(bytes + kPageBytes);
  const auto at = reinterpret_cast<std::uintptr_t>(m_room.data());
  // Example: data at an address ending in 0x1010 is 0xFF0 bytes short of the next page, so the
  // window starts at the address ending in 0x2000. Already aligned data gives an offset of 0.
  m_window = m_room.data() + (kPageBytes - at % kPageBytes) % kPageBytes;
  SG_REQ request{};
  request.sr_start = static_cast<DWORD>(first);
  request.sr_num_sec = static_cast<DWORD>(count);
  request.sr_num_sg = 1;
  request.sr_sglist[0].sb_buf = m_window;
  request.sr_sglist[0].sb_len = static_cast<DWORD>(bytes);
  DWORD n = 0;
  // A failed window read turns read-ahead off for this handle and empties the window. The caller
  // then passes its own request on.
  if (!Inner().DeviceIoControl(device, IOCTL_DISK_READ, &request, sizeof(request), nullptr, 0, &n)) {
    m_off = true;
    m_count = 0;
    return false;
  }
  m_first = first;
  m_count = count;
  return true;
}

BOOL ReadAheadServices::DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out,
                                        DWORD outSize, DWORD* bytesReturned) {
  auto* request = static_cast<SG_REQ*>(in);
  const bool small = code == IOCTL_DISK_READ && request && inSize == sizeof(SG_REQ) && request->sr_num_sg == 1 &&
                     request->sr_sglist[0].sb_buf && request->sr_num_sec > 0 &&
                     request->sr_sglist[0].sb_len < kSmallRead;
  if (!small || (device == m_device && m_off))
    return Inner().DeviceIoControl(device, code, in, inSize, out, outSize, bytesReturned);
  const std::uint64_t first = request->sr_start;
  const std::uint64_t count = request->sr_num_sec;
  // A run means the same handle and a request that starts where the last small one ended. Only a
  // run may fill a new window on a miss.
  const bool run = device == m_device && first == m_next;
  // Switching handles drops everything known about the previous one.
  if (device != m_device) Forget(device);
  // Advanced even when the medium serves the request, so a run keeps going after a miss.
  m_next = first + count;
  const bool inWindow = m_count > 0 && first >= m_first && first + count <= m_first + m_count;
  if (!inWindow && (!run || !Fill(device, first)))
    return Inner().DeviceIoControl(device, code, in, inSize, out, outSize, bytesReturned);
  const std::uint64_t bytes = count * m_sectorSize;
  // A request the window cannot answer as the medium would (a buffer too small, sectors past the
  // window) is the medium's to answer.
  if (first + count > m_first + m_count || bytes > request->sr_sglist[0].sb_len)
    return Inner().DeviceIoControl(device, code, in, inSize, out, outSize, bytesReturned);
  // Example: with a window from sector 1000, a request at 1004 for 2 sectors of 512 bytes copies
  // 1024 bytes from byte 2048 of the window.
  std::memcpy(request->sr_sglist[0].sb_buf, m_window + (first - m_first) * m_sectorSize,
              static_cast<std::size_t>(bytes));
  if (bytesReturned) *bytesReturned = static_cast<DWORD>(bytes);
  return 1;
}

BOOL ReadAheadServices::CloseHandle(HANDLE handle) {
  // A later handle may get the same value: what is known of this one goes with it.
  if (handle == m_device) {
    Forget(0);
    // Assigning a fresh vector releases the window's memory, not just its contents.
    m_room = std::vector<BYTE>();
    m_window = nullptr;
  }
  return Inner().CloseHandle(handle);
}

void ReadAheadServices::Forget(HANDLE device) {
  // m_sectorSize returns to 0, so the next small read on this handle asks for its geometry again.
  m_device = device;
  m_off = false;
  m_sectorSize = 0;
  m_sectors = 0;
  m_next = 0;
  m_count = 0;
}
