// RescueServices: the layer that keeps a copy going past unreadable sectors. A block the source cannot
// read is read again past the system's cache in chunks, then sector by sector with retries; what stays
// unreadable becomes zeros in the image. A map beside the image (IMAGE.map, GNU ddrescue's mapfile;
// IMAGE.map.part until the image is finished)
// says what was read, is kept up to date during the copy, and lets the same dump resume: the next run
// reads from the source only what the map does not mark as copied.
//
// The dialog learns of the zeros through its own path: the image's FlushFileBuffers, which ends every
// complete copy, fails with ERROR_CRC and a text that counts the unreadable sectors and ranges and names
// the map. The layers below have finished the image by then, so it takes its final name.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rescue/block_rescue.h"
#include "rescue/mapfile_text.h"
#include "rescue/rescue_map.h"
#include "storage/forwarding_services.h"

// What the last image's rescue found.
struct RescueResult {
  bool active = false;        // an image was copied through this layer
  bool resumed = false;       // it continued from an earlier run's map
  bool complete = false;      // every sector of the range was tried
  std::uint64_t firstSector = 0;
  std::uint32_t sectorSize = 0;
  std::vector<SectorRun> unreadable;  // sectors (numbers of the store) that are zeros in the image
  std::string mapPath;        // the map file on this machine
  std::uint64_t sourceReads = 0;  // read requests that reached the source
};

struct RescueOptions {
  std::uint32_t retries = 1;          // further tries of each sector that fails
  std::uint32_t chunkSectors = 128;   // a failed block is read again in chunks of this many sectors first
  std::chrono::milliseconds saveEvery{3000};  // the map is written at least this often during a copy
  // The file on this machine that a path of the services ("\Folder\name") names.
  std::function<std::string(const CString&)> realPath;
  std::string program = "Vorsk";      // for the map's first comment line
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // Called once every block of the image is written, before the layers below finish it, with what the
  // rescue found (the unreadable sectors are final then): for the report beside the image.
  std::function<void(const RescueResult&)> beforeFinish;
};

class RescueServices : public ForwardingServices {
 public:
  RescueServices(StorageServices& inner, RescueOptions options);
  ~RescueServices() override;

  const RescueResult& Result() const { return m_result; }

  HANDLE OpenStore(const CString& deviceName) override;
  HANDLE CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                    DWORD attributes) override;
  BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* bytesReturned) override;
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written) override;
  BOOL FlushFileBuffers(HANDLE file) override;
  BOOL CloseHandle(HANDLE handle) override;
  DWORD GetLastError() override;
  CString FormatMessage(DWORD flags, DWORD code, DWORD languageId) override;

 private:
  struct Source {
    HANDLE handle = 0;
    CString device;
    HANDLE uncached = 0;  // the same store opened past the cache for the copy's reads
  };
  // A block read and not yet written: what the map learns once its write succeeds.
  struct Pending {
    bool valid = false;
    std::uint64_t pos = 0, size = 0;
    std::vector<SectorRun> bad;
  };

  void ClearOwnError() { m_ownError = false; }
  BOOL OwnError(DWORD code, const std::string& text);
  bool PrepareResume(const CString& imageName, std::string& refusal, bool& inPlace);
  BOOL ReadBlock(Source& source, SG_REQ& request, DWORD* bytesReturned);
  bool ReadFromSource(Source& source, std::uint64_t sector, std::uint32_t count, BYTE* buffer, bool knownBad,
                      std::vector<SectorRun>& bad, DWORD& fatal);
  HANDLE Uncached(Source& source);
  bool ReadSectors(HANDLE handle, std::uint64_t sector, std::uint32_t count, BYTE* buffer, DWORD& error);
  std::uint32_t SectorSize(HANDLE source);
  bool SaveMap(bool finished, std::string& error);
  void CollectUnreadable();
  void EndImage();
  Source* FindSource(HANDLE h);

  RescueOptions m_options;
  std::vector<Source> m_sources;
  HANDLE m_image = 0;
  CString m_imageName;
  std::string m_finalMapPath;       // IMAGE.map: the map's name once the image is finished
  bool m_firstRead = true;
  bool m_refused = false;           // the map belongs to another range: leave it as it is
  std::optional<std::uint64_t> m_rangeBytes;
  RescueMap m_map;
  MapSource m_mapSource;
  std::optional<MapSource> m_resumeSource;
  int m_resumeFd = -1;              // the earlier run's image data, read for what the map marks as copied
  Pending m_pending;
  std::chrono::steady_clock::time_point m_lastSave;
  RescueResult m_result;
  DWORD m_ownCode = 0;
  std::string m_ownText;
  bool m_ownError = false;
};
