// RescueServices: the layer that copies a failing store good data first. At the dialog's first read of
// the range it runs the phases of a rescue (rescue/phased_rescue.h) over the whole range: large reads
// past the system's cache that skip ahead past errors, then the edges of each failed area, then the rest
// sector by sector, then retries. What reads is written at once, in place, into the image's working file
// (IMAGE.part) through a handle of its own; a map beside the image (GNU ddrescue's mapfile) records each
// phase's states, is written through the services as the rescue goes, and lets a later run of the same
// dump go on in the phase it stopped in. The dialog's reads are then served from the working file, so
// that the dialog's own loop writes the image as it always does, through the layers below, which hash
// it, report it and give it its final name.
//
// The dialog learns of the zeros through its own path: the image's FlushFileBuffers, which ends every
// complete copy, fails with ERROR_CRC and a text that counts the unreadable sectors and ranges and names
// the map. The layers below have finished the image by then, so it takes its final name.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/hash_worker.h"
#include "output/hashed_prefix.h"
#include "rescue/early_flush.h"
#include "rescue/mapfile_text.h"
#include "rescue/phased_rescue.h"
#include "rescue/rescue_map.h"
#include "rescue/sector_run.h"
#include "rescue/write_gathering.h"
#include "storage/forwarding_services.h"

// What the last image's rescue found.
struct RescueResult {
  bool active = false;        // an image was copied through this layer
  bool resumed = false;       // it continued from an earlier run's map
  bool complete = false;      // every phase ran over the whole range
  bool stopped = false;       // a stop ended the rescue before its phases were done
  std::uint64_t firstSector = 0;
  std::uint32_t sectorSize = 0;
  std::vector<SectorRun> unreadable;  // sectors (numbers of the store) that are zeros in the image
  std::string mapPath;        // the map file on this machine
  std::uint64_t sourceReads = 0;  // read requests that reached the source
};

// Where a rescue stands, for a progress line.
struct RescueProgress {
  MapStatus phase = MapStatus::NonTried;  // NonTried copying, NonTrimmed trimming, NonScraped scraping,
                                          // Bad retrying, Finished done
  int pass = 1;
  std::uint64_t rescued = 0;  // bytes read
  std::uint64_t bad = 0;      // bytes tried and not read (yet)
  std::uint64_t untried = 0;  // bytes not tried yet
  std::uint64_t total = 0;    // the range's bytes
  bool ended = false;         // the last report of this rescue (finished, stopped or failed)
};

// The range a dump copies, as the front end knows it.
struct RescueRange {
  std::uint64_t firstSector = 0;
  std::uint64_t sectors = 0;
  std::uint32_t sectorSize = 0;
};

struct RescueOptions {
  std::uint32_t retries = 1;          // passes over the sectors still bad after scraping
  // The copy's reads while reads succeed. A cluster, as ddrescue's: a larger read that fails is read again
  // in clusters, so every bad spot it meets costs a failing read more, and each takes long on a dying card.
  std::uint64_t largeRead = 64 << 10;
  std::uint64_t clusterRead = 64 << 10;  // its reads near errors, and its first skip
  std::chrono::milliseconds saveEvery{3000};  // the map is written at least this often during a rescue
  // Where a save is due (each change of phase, and on the clock), the working file is flushed on a thread
  // of its own while the rescue reads on, and the map is written at the first step after that flush is
  // done; otherwise the rescue waits for the flush and writes the map at the step that called for it. On,
  // the sequence of the services' calls depends on how long the medium takes to flush.
  bool earlyFlush = false;
  // The bytes the rescue writes in order from the range's start (all of a card without errors, up to the
  // first bad spot otherwise) are hashed while it writes them, on a thread of its own while the host's
  // write waits for the medium, and the image's hash goes on from that digest (TakeHashedPrefix) instead
  // of hashing them in the pass after the rescue: for a dump that hashes its image.
  bool hashAhead = false;
  // The range of the dump: its first sector, sectors and sector size. Without it, the range the dialog
  // notes for its source before it creates the image (NoteCopyRange).
  std::optional<RescueRange> range;
  // The map's name (a path of the services, "\Folder\IMAGE.map") for the image the dialog names; by
  // default the image's name and ".map".
  std::function<CString(const CString& image)> mapName;
  // The map an earlier rescue of the same image left when it finished with unreadable sectors (a path of
  // the services), taken up when there is no map under mapName; by default the image's name and ".map".
  std::function<CString(const CString& image)> finishedMapName;
  // The file the layers below write the image into until it is finished (IMAGE.part), which this layer
  // fills in place through a handle of its own; by default the image's name and ".part".
  std::function<CString(const CString& image)> workingName;
  // The file on this machine that a path of the services ("\Folder\name") names.
  std::function<std::string(const CString&)> realPath;
  std::string program = "Vorsk";      // for the map's first comment line
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // Set (by a signal handler or the window) to stop: the rescue stops after the current read, with its
  // map written, and the dialog's next write then fails as the layers below fail it.
  const std::atomic<int>* stop = nullptr;
  // Where the rescue stands, at most every `progressEvery` and at each change of phase.
  std::function<void(const RescueProgress&)> progress;
  std::chrono::milliseconds progressEvery{250};
  // Called once the range is known, before the source is read: for the report beside the image.
  std::function<void(const RescueResult&)> onStart;
  // Called once every block of the image is written, before the layers below finish it, with what the
  // rescue found (the unreadable sectors are final then): for the report beside the image.
  std::function<void(const RescueResult&)> beforeFinish;
};

class RescueServices : public ForwardingServices {
 public:
  RescueServices(StorageServices& inner, RescueOptions options);
  ~RescueServices() override;

  const RescueResult& Result() const { return m_result; }
  // The map as it stands.
  const RescueMap& Map() const { return m_map; }
  // Whether `name` (a path of the services) is the working file this rescue filled and now serves the
  // dialog's reads from: every write to it then carries the bytes it already holds (InPlaceWriteServices).
  bool HoldsWrites(const CString& name) const {
    return m_image != 0 && m_stage == Stage::Rescued && m_gathering.Empty() && name == m_workingName;
  }

  // The digest of the first bytes of the image `name` (as the dialog names it) that the rescue hashed as
  // it wrote them (RescueOptions::hashAhead), for the image's hash stage to go on from; nothing when there
  // is none, or when it was taken already.
  HashedPrefix TakeHashedPrefix(const CString& name);

  HANDLE OpenStore(const CString& deviceName) override;
  // The range the dialog will copy from a source: the rescue's range, unless it was given one.
  void NoteCopyRange(HANDLE source, std::uint64_t firstSector, std::uint64_t sectorCount,
                     DWORD sectorSize) override;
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
    HANDLE uncached = 0;  // the same store opened past the cache for the rescue's reads
  };

  void ClearOwnError() { m_ownError = false; }
  BOOL OwnError(DWORD code, const std::string& text);
  bool PrepareResume(const CString& imageName, std::string& refusal, bool& inPlace);
  bool StartRange(Source& source, const SG_REQ& request, std::string& refusal);
  bool RunRescue(Source& source);
  bool CopyEarlierImage();
  ReadOutcome ReadRange(Source& source, std::uint64_t pos, std::uint64_t size, std::uint8_t* into);
  bool WriteRange(std::uint64_t pos, const std::uint8_t* bytes, std::uint64_t size);
  bool WriteNow(std::uint64_t pos, const std::uint8_t* bytes, std::uint64_t size);
  bool WritePending();
  bool Step(const RescueMap& map);
  void Report(bool force, bool ended = false);
  BOOL ServeRead(Source& source, SG_REQ& request, DWORD* bytesReturned);
  bool ReadBack(std::uint8_t* buffer, std::uint64_t size, std::uint64_t pos);
  HANDLE Uncached(Source& source);
  std::uint32_t SectorSize(HANDLE source);
  // Writes the map. The working file is flushed first whenever it took bytes since its last flush, so
  // that no map that reaches the medium claims bytes a power cut could take; `durable`: the map itself
  // is flushed too (at the rescue's end), otherwise a power cut may leave an earlier map.
  bool SaveMap(std::string& error, bool durable);
  void CollectUnreadable();
  void EndImage();
  Source* FindSource(HANDLE h);
  CString MapName() const;

  RescueOptions m_options;
  std::vector<Source> m_sources;
  HANDLE m_image = 0;
  CString m_imageName;
  CString m_workingName;
  HANDLE m_work = 0;                // the layer's own handle on the working file
  int m_workFd = -1;                // the working file read back, for the dialog's reads
  int m_workDirectFd = -1;          // the same past the cache (O_DIRECT), where the file system allows it
  int m_earlierFd = -1;             // an earlier run's finished image, whose copied bytes are taken over
  enum class Stage { Waiting, Rescued, Stopped, Failed } m_stage = Stage::Waiting;
  std::string m_finalMapPath;       // the map an earlier run left when its image was finished
  bool m_refused = false;           // the map belongs to another range: leave it as it is
  std::string m_refusal;
  std::optional<RescueRange> m_noted;      // the range the dialog noted for its source
  std::optional<RescueRange> m_range;      // the range of this image's rescue: given, else noted
  std::optional<std::uint64_t> m_rangeBytes;
  RescueMap m_map;
  MapSource m_mapSource;
  std::optional<MapSource> m_resumeSource;
  std::chrono::steady_clock::time_point m_lastSave, m_lastProgress;
  MapStatus m_lastPhase = MapStatus::Finished;
  bool m_mapDirty = false;          // the map has news the file does not have yet
  bool m_workUnflushed = false;     // the working file took bytes since it was last flushed
  EarlyFlush m_earlyFlush;          // the working file's flush before a save, while the rescue reads on
  // The hash of the bytes written in order from the range's start: they end at m_hashedEnd. None once a
  // write went behind them (no rescue writes a byte twice).
  std::unique_ptr<HashWorker> m_writtenHash;
  std::uint64_t m_hashedEnd = 0;
  HashedPrefix m_hashedPrefix;      // its digest once the rescue finished, for the image's hash stage
  RescueResult m_result;
  // Writes under kPendingBytes wait here until the map is saved or they fill kPendingBytes.
  static constexpr std::uint64_t kPendingBytes = 8 << 20;
  WriteGathering m_gathering{kPendingBytes};
  // How far ahead of the dialog's reads the working file is read back through the cache, where it cannot
  // be read past it.
  static constexpr std::uint64_t kReadBackAhead = 32 << 20;
  // The ring of the hash of the bytes written: a write of the gathering (8 MiB) that returns before the
  // worker hashed it leaves the rest there, and the copy reads on.
  static constexpr std::size_t kHashRingBytes = 8 << 20;
  DWORD m_fatal = 0;                // a read error that ended the rescue
  DWORD m_writeError = 0;           // a write of the working file that failed, for the dialog's next write
  std::string m_writeText;
  DWORD m_ownCode = 0;
  std::string m_ownText;
  bool m_ownError = false;
};
