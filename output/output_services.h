// OutputServices: the layer that takes the image file the dialog writes. The data goes to IMAGE.part
// through a chain of stages; only once all of it is on stable storage does IMAGE.part become IMAGE.
// Beside the image it writes IMAGE.sha256 (when finished and hashed) and the report IMAGE.json.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <utility>
#include <vector>

#include "output/hash_worker.h"
#include "output/image_file_stage.h"
#include "output/image_report.h"
#include "output/output_options.h"
#include "output/output_stage.h"
#include "output/piece_names.h"
#include "output/set_commit.h"
#include "output/sha256.h"
#include "storage/forwarding_services.h"

// What became of the last image the dialog created through this layer.
struct OutputResult {
  bool created = false;      // an image file was created
  bool finished = false;     // all its bytes are on stable storage under the final name
  bool interrupted = false;  // the copy was stopped on request
  CString finalName;         // the image's path: as the dialog named it ("\Folder\name.img"), + ".zst" compressed
  CString partName;          // where its data lives until it is finished (finalName + ".part")
  std::uint64_t bytes = 0;   // bytes written to it
  OutputForm form;           // the form it was written in
  bool holes = false;        // runs of zeros could become holes
  bool pieces = false;       // the image was cut into pieces
  std::vector<ImageFilePart> files;  // the files written, in order: the image, its pieces, or the .zst
  ImageReport report;        // as written to IMAGE.json
  bool reportWritten = false;
  std::string sidecarError;  // why IMAGE.json or IMAGE.sha256 could not be written; empty when they were
};

class OutputServices : public ForwardingServices {
 public:
  explicit OutputServices(StorageServices& inner, OutputOptions options = {});
  ~OutputServices() override;

  const OutputResult& Result() const { return m_result; }
  // The sectors a layer above could not read and left as zeros in the image, for the report.
  void SetUnreadableRanges(std::vector<SectorRange> ranges) { m_result.report.unreadableRanges = std::move(ranges); }
  // What a used-only layer above read and left out, for the report.
  void SetUsedOnly(UsedOnlyReport usedOnly) { m_result.report.usedOnly = std::move(usedOnly); }
  // The range's first sector and sector size, for the report, from a layer above whose own reads of the
  // source need not begin there (a resumed rescue reads only what its map lacks).
  void SetFirstSector(std::uint64_t firstSector, std::uint32_t sectorSize) {
    m_firstRead = false;
    m_sectorSize = sectorSize;
    m_result.report.firstSector = firstSector;
    m_result.report.sectorSize = sectorSize;
  }

  // The source the copy reads (its device name), for the report and the same-file check.
  HANDLE OpenStore(const CString& deviceName) override;
  // The range the copy will read, before it creates the image: for the destination check and the digits
  // of piece names.
  void NoteCopyRange(HANDLE source, std::uint64_t firstSector, std::uint64_t sectorCount,
                     DWORD sectorSize) override;
  // The image the dialog creates (GENERIC_WRITE, CREATE_ALWAYS) is created as IMAGE.part instead, written
  // by this dump alone; a file that already has the final name stays untouched. An image path that is
  // the source itself, or whose folder lies on the sectors being copied, is refused before anything is
  // opened for writing.
  HANDLE CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                    DWORD attributes) override;
  // Sector reads, for the report: the first sector, the sector size, a failed read.
  BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* bytesReturned) override;
  // The image's bytes go through the stages. Once a stop is asked for, the next write fails with
  // ERROR_OPERATION_ABORTED and writes nothing.
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written) override;
  // The stages finish (and close the file); when every byte was written and is on stable storage,
  // IMAGE.part replaces IMAGE (each piece its own name).
  // A rename that fails fails the flush, so the dialog never says "Done" for an image under the wrong name.
  BOOL FlushFileBuffers(HANDLE file) override;
  // Closing the image ends the dump: an unfinished image's data stays in IMAGE.part; the report is written.
  BOOL CloseHandle(HANDLE handle) override;
  DWORD GetLastError() override;
  CString FormatMessage(DWORD flags, DWORD code, DWORD languageId) override;

  // The name under which an unfinished image's data is kept.
  static CString PartName(const CString& finalName) { return finalName + u".part"; }

 private:
  BOOL Failed(const StageError& error);
  void SetError(DWORD code, const CString& text);
  void NoteFailure(const char* operation, DWORD code);
  bool Stopping() const { return m_options.stop && m_options.stop->load() != 0; }
  bool WouldWriteSource(const CString& dialogName, const CString& image);
  CString FolderOnRange(const CString& image) const;
  std::uint64_t RangeBytes() const;
  int PieceDigitsToProbe() const;
  void TakeFiles();
  void FillReport(bool finished);
  std::string Checksums() const;
  bool HasChecksums() const;
  bool WriteSetSidecars();
  SetCommit PlanCommit() const;
  void EndUnfinished();
  std::vector<ReportFile> ReportFiles(bool finalNames) const;
  bool WriteSidecar(const CString& name, const std::string& content, DWORD& code);

  OutputOptions m_options;
  CString m_source;             // the device name of the last source opened
  // The range the dialog said it will copy from that source (NoteCopyRange); cleared by a new source.
  std::optional<SectorSpan> m_range;
  DWORD m_rangeSectorSize = 0;
  HANDLE m_sourceHandle = 0;
  std::uint32_t m_sectorSize = 0;
  HANDLE m_image = 0;  // the open image's handle, 0 when none is open
  CString m_dialogName;  // the image's path as the dialog named it: its checksum file and report take it
  std::unique_ptr<OutputStage> m_stages;
  ImageFileStage* m_file = nullptr;  // the last of m_stages
  // Each file's SHA-256, where a file is not simply the copied sectors (compressed, or a piece).
  // The SHA-256 of one file of the image, hashed on a thread of its own beside the copy.
  struct FileHash {
    HashWorker worker;
    std::optional<std::string> digest;
    const std::string& Digest() {
      if (!digest) digest = worker.Finish();
      return *digest;
    }
  };
  std::vector<std::unique_ptr<FileHash>> m_fileHashes;
  bool m_hashFiles = false;
  int m_pieceDigits = kPieceDigits;  // the digits of this image's piece numbers
  bool m_imageClosed = false;        // the stages closed the image's handle (once its data was done)
  bool m_writeFailed = false;
  bool m_sumsWritten = false;  // this dump created IMAGE.sha256.part
  bool m_firstRead = true;
  OutputResult m_result;
  StageError m_error;  // the layer's own error, until the next operation through this layer
  bool m_ownError = false;
};
