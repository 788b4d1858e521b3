// ReadAheadServices: a layer on a source's sector reads. A range that is not a multiple of 1 KiB is
// copied in 512-byte blocks, one read request each: half a million requests for 256 MiB, each a trip
// to the medium. This layer reads such small requests' sectors in windows of up to 1 MiB and serves
// the requests from memory, so the medium sees large reads whatever the block. Requests of 64 KiB and
// more pass through as they are.
//
// Only a run of requests is read ahead: a small request that starts where the one before it ended. A
// lone read (a boot record, a GPT header) reaches the medium as it is.
//
// A window's buffer starts on a page, as a handle opened past the system's cache needs it: the host reads
// an unaligned buffer only by turning that handle cached for good.
//
// It never changes what a request returns: a window read that fails is not an error of its own. The
// request is then passed on as it was asked, so it fails or succeeds exactly as without this layer,
// and the handle is read without windows from then on (a medium that failed once is not asked for more
// than the dialog asks).
#pragma once

#include <cstdint>
#include <vector>

#include "storage/forwarding_services.h"

class ReadAheadServices : public ForwardingServices {
 public:
  static constexpr DWORD kWindowBytes = 1u << 20;
  // Requests shorter than this are served from a window.
  static constexpr DWORD kSmallRead = 64u * 1024;

  using ForwardingServices::ForwardingServices;

  BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* bytesReturned) override;
  BOOL CloseHandle(HANDLE handle) override;

 private:
  // Fills the window with the sectors from `first` on; false when the handle is not read ahead.
  bool Fill(HANDLE device, std::uint64_t first);
  // Starts over with `device`: nothing known of it, no window.
  void Forget(HANDLE device);

  HANDLE m_device = 0;           // the handle the window and what is known below belong to
  bool m_off = false;            // this handle is read without windows
  DWORD m_sectorSize = 0;
  std::uint64_t m_sectors = 0;   // the store's sectors, as IOCTL_DISK_GETINFO tells them
  std::uint64_t m_next = 0;      // the sector after the last small request: where a run goes on
  std::uint64_t m_first = 0;     // the window's first sector
  std::uint64_t m_count = 0;     // sectors in the window (0: empty)
  std::vector<BYTE> m_room;      // the window's memory, a page longer than the window
  BYTE* m_window = nullptr;      // the window: its first page-aligned byte in m_room
};
