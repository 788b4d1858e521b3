// UsedOnlyServices: the layer on the source's reads that copies only what the file systems use. When a
// copy starts it reads the store's partition table and each file system's allocation structure through
// the copy's own source handle (so image files, devices and UDisks2 all work) and plans the runs it will
// not read: whole 4 KiB pages that a known file system marks free, in runs of at least 1 MiB. Each read
// request of the copy is then answered with the used runs read from the source in one request each and
// zeros for the rest, which the output layer below turns into holes.
//
// The used runs are read through a second handle of the store, past the system's cache: read-ahead
// would otherwise read on into the pages the plan skips. What the plan read in long runs (the FATs, the
// bitmaps) is kept and handed to the copy from memory, so the medium is asked for those bytes once.
// Given services of its own for it, a reading thread (RangePrefetch) reads the used runs of the next
// block while the copy writes the one before, so that the medium is not idle between the copy's reads.
//
// Beside the image it writes a block map in bmaptool's format (the mapped ranges are what was read),
// through the seam, once every block of the image is written and before the image is finished.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/forwarding_services.h"
#include "usedonly/block_map_builder.h"
#include "usedonly/plan_reads.h"
#include "usedonly/range_prefetch.h"
#include "usedonly/store_plan.h"

// What the last image's used-only copy did.
struct UsedOnlyResult {
  bool active = false;  // an image was copied through this layer
  StorePlan plan;       // the plan of its store
  std::uint64_t firstSector = 0;  // the image's range, as it was read
  std::uint64_t imageBytes = 0;
  std::uint64_t readBytes = 0;     // bytes the copy read from the source
  std::uint64_t skippedBytes = 0;  // bytes the copy handed on as zeros without reading them
  CString mapName;                 // the block map, as the services name it
  bool mapWritten = false;
};

struct UsedOnlyOptions {
  // The block map's name for an image (both as the services name files); default IMAGE.bmap.
  std::function<CString(const CString& image)> mapName = [](const CString& image) { return image + u".bmap"; };
  // Called once every block of the image is written and its map is, before the layers below finish it.
  std::function<void(const UsedOnlyResult&)> beforeFinish;
  // Services of their own for a thread that reads the copy's next ranges while it writes the block before
  // them (RangePrefetch); none: the copy reads each block only when the dialog asks for it.
  RangePrefetch::ServicesMaker prefetchServices;
};

class UsedOnlyServices : public ForwardingServices {
 public:
  UsedOnlyServices(StorageServices& inner, UsedOnlyOptions options = {});

  const UsedOnlyResult& Result() const { return m_result; }

  // The bytes the copy has still to read from the source when its image is `imageBytes` long: the rest of
  // the range less the runs the plan skips. Before the image's first read, all of it.
  std::uint64_t BytesToRead(std::uint64_t imageBytes) const;

  HANDLE OpenStore(const CString& deviceName) override;
  HANDLE CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                    DWORD attributes) override;
  BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* bytesReturned) override;
  void NoteCopyRange(HANDLE source, std::uint64_t firstSector, std::uint64_t sectorCount, DWORD sectorSize) override;
  BOOL FlushFileBuffers(HANDLE file) override;
  BOOL CloseHandle(HANDLE handle) override;
  DWORD GetLastError() override;
  CString FormatMessage(DWORD flags, DWORD code, DWORD languageId) override;

 private:
  void Plan(HANDLE source, HANDLE readThrough);
  void StartPrefetch();
  bool ReadStore(HANDLE source, std::uint64_t offset, std::size_t length, void* out);
  BOOL ReadPlanned(HANDLE source, SG_REQ& request, DWORD* bytesReturned);
  // Reads `length` bytes at byte `at` (whole sectors) into `into`; `lastEnd` is where the last read
  // through this path ended. With `standAlone`, a short read is kept from looking like the next of a
  // run of reads.
  bool ReadSectors(HANDLE handle, std::uint64_t at, std::uint64_t length, BYTE* into, std::uint64_t& lastEnd,
                   bool standAlone);
  bool WriteMap(std::string& error);
  // Has the thread read the ranges of the request that follows [offset, offset + bytes), when there is one.
  void PrefetchAfter(std::uint64_t offset, std::uint64_t bytes);
  BOOL OwnError(DWORD code, const std::string& text);

  UsedOnlyOptions m_options;
  struct Source {
    HANDLE handle = 0;
    CString name;
  };
  std::vector<Source> m_sources;
  // The planned store opened a second time past the system's cache for the plan's and the copy's
  // reads, so that the cache's read-ahead does not read into the skipped runs; 0 when it could not be
  // opened.
  HANDLE m_uncached = 0;
  HANDLE m_image = 0;
  CString m_imageName;
  HANDLE m_planned = 0;  // the source handle the plan was made through, 0 when there is none
  CString m_plannedName;  // the name it was opened by
  bool m_first = true;   // the image's first read is still to come
  std::uint64_t m_next = 0;  // the byte of the store where the image's next read must start
  bool m_inOrder = true;
  std::optional<BlockMapBuilder> m_map;
  PlanReads m_planReads;  // the plan's reads, for the plan itself and then for the copy
  std::uint64_t m_lastReadEnd = 0;  // where the copy's last read from the medium ended
  std::uint64_t m_planLastEnd = 0;  // where the plan's last read from the medium ended
  std::uint64_t m_rangeEnd = 0;     // the byte of the store where the copy's range ends; 0: not known
  std::unique_ptr<RangePrefetch> m_prefetch;  // while an image is copied, when it could be started
  UsedOnlyResult m_result;
  bool m_ownError = false;
  DWORD m_ownCode = 0;
  std::string m_ownText;
};
