// The output layer: the image written as IMAGE.part through the stages, renamed to IMAGE once it is
// durable, with its checksum file and report beside it.
#include "output/output_services.h"

#include <algorithm>
#include <limits>

#include "output/checksum_line.h"
#include "output/compact_chain.h"
#include "output/form_name.h"
#include "output/hash_stage.h"
#include "output/piece_names.h"
#include "output/report_json.h"
#include "output/set_commit.h"
#include "output/split_size.h"

namespace {

// The file name after the folder of a path as the dialog names it.
CString BaseName(const CString& path) {
  const std::u16string& s = path.str();
  const size_t cut = s.find_last_of(u'\\');
  return CString(cut == std::u16string::npos ? s : s.substr(cut + 1));
}

}  // namespace

OutputServices::OutputServices(StorageServices& inner, OutputOptions options)
    : ForwardingServices(inner), m_options(std::move(options)) {}

OutputServices::~OutputServices() {
  if (m_stages) m_stages->Abort();
}

BOOL OutputServices::Failed(const StageError& error) {
  m_ownError = error.code != ERROR_SUCCESS;
  if (m_ownError) m_error = error;
  return 0;
}

void OutputServices::SetError(DWORD code, const CString& text) {
  m_error = {code, text};
  m_ownError = true;
}

// Keeps the first failure of the dump for the report: the operation and the system's text.
void OutputServices::NoteFailure(const char* operation, DWORD code) {
  if (!m_result.report.failedOperation.empty()) return;
  m_result.report.failedOperation = operation;
  const CString text = FormatMessage(0, code, 0);
  m_result.report.errorText = "error " + std::to_string(code) + ": " + text.ToUtf8();
}

HANDLE OutputServices::OpenStore(const CString& deviceName) {
  m_ownError = false;
  const HANDLE h = Inner().OpenStore(deviceName);
  if (h != 0 && h != INVALID_HANDLE_VALUE) {
    m_source = deviceName;
    m_sourceHandle = h;
    m_range.reset();
  }
  return h;
}

void OutputServices::NoteCopyRange(HANDLE source, std::uint64_t firstSector, std::uint64_t sectorCount,
                                   DWORD sectorSize) {
  if (source == m_sourceHandle && source != 0) {
    m_range = SectorSpan{firstSector, sectorCount};
    m_rangeSectorSize = sectorSize;
  }
  Inner().NoteCopyRange(source, firstSector, sectorCount, sectorSize);
}

HANDLE OutputServices::CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                                  DWORD attributes) {
  m_ownError = false;
  if (access == GENERIC_READ) {
    const HANDLE h = Inner().CreateFile(name, access, shareMode, disposition, attributes);
    if (h != 0 && h != INVALID_HANDLE_VALUE) {
      m_source = name;
      m_sourceHandle = h;
      m_range.reset();
    }
    return h;
  }
  // A resumed copy opens its IMAGE.part as it stands (OPEN_ALWAYS) to write it again from its start.
  if (access != GENERIC_WRITE || (disposition != CREATE_ALWAYS && disposition != OPEN_ALWAYS) || m_image != 0)
    return Inner().CreateFile(name, access, shareMode, disposition, attributes);

  const CString image = ImageNameFor(name, m_options.form);
  const CString part = PartName(image);
  if (WouldWriteSource(name, image)) {
    SetError(ERROR_ACCESS_DENIED, u"The image would overwrite its own source " + m_source + u" (" + name + u")");
    return INVALID_HANDLE_VALUE;
  }
  const CString onRange = FolderOnRange(image);
  if (!onRange.IsEmpty()) {
    SetError(ERROR_ACCESS_DENIED, onRange);
    return INVALID_HANDLE_VALUE;
  }
  // No sharing: a second dump of the same image cannot write it at the same time.
  const HANDLE file = Inner().CreateFile(part, access, 0, disposition, attributes);
  if (file == 0 || file == INVALID_HANDLE_VALUE) {
    const DWORD code = Inner().GetLastError();
    if (code == ERROR_SHARING_VIOLATION)
      SetError(code, u"Another dump is writing this image now (" + part + u")");
    return file;
  }
  m_image = file;
  OutputForm form = m_options.form;
  // A copy resumed in place writes over the data of the earlier run: a hole would keep that data.
  if (disposition == OPEN_ALWAYS) form.sparse = false;
  CompactChain chain = MakeCompactChain(Inner(), file, part, image, form, RangeBytes());
  m_file = chain.file;
  m_pieceDigits = m_file->PieceDigits();
  // A compressed image's files, or pieces, hold other bytes than the copied sectors: each is hashed too.
  m_fileHashes.clear();
  m_hashFiles = m_options.hash && (form.zstdLevel > 0 || m_file->MayCut());
  if (m_hashFiles) {
    m_file->OnBytes([this](std::size_t index, const BYTE* bytes, std::size_t length) {
      while (m_fileHashes.size() <= index) {
        // The files are written one after another: the one before a new file is complete.
        if (!m_fileHashes.empty()) m_fileHashes.back()->Digest();
        m_fileHashes.push_back(std::make_unique<FileHash>());
      }
      m_fileHashes[index]->worker.Hash(bytes, static_cast<DWORD>(length), {});
    });
  }
  m_imageClosed = false;
  m_sumsWritten = false;
  m_result = OutputResult{};
  std::unique_ptr<OutputStage> stages = std::move(chain.head);
  if (m_options.hash) {
    std::function<HashedPrefix()> prefix;
    if (m_options.hashedPrefix) prefix = [this, name] { return m_options.hashedPrefix(name); };
    stages = std::make_unique<HashStage>(std::move(stages), m_result.report.sha256, std::move(prefix));
  }
  m_stages = std::move(stages);
  m_writeFailed = false;
  m_firstRead = true;
  m_result.created = true;
  m_dialogName = name;
  m_result.finalName = image;
  m_result.partName = part;
  m_result.form = form;
  ImageReport& r = m_result.report;
  r.version = m_options.version;
  r.device = m_source.ToUtf8();
  if (m_options.describe) {
    const SourceDetails details = m_options.describe(m_source);
    r.model = details.model;
    r.serial = details.serial;
    r.sizeBytes = details.sizeBytes;
  }
  r.destination = m_options.userPath ? m_options.userPath(name) : name.ToUtf8();
  r.start = std::chrono::system_clock::now();
  return file;
}

// Whether any name this dump may write is the source (the same file, hard links included): the image and
// its .part name, every piece up to the most the source could fill, each sidecar, and each of those as
// NAME.part and NAME.old.
bool OutputServices::WouldWriteSource(const CString& dialogName, const CString& image) {
  if (!m_options.sameFile || m_source.IsEmpty()) return false;
  const auto hits = [&](const CString& name) {
    return m_options.sameFile(m_source, name) || m_options.sameFile(m_source, PartName(name)) ||
           m_options.sameFile(m_source, AsideName(name));
  };
  std::vector<CString> names = {dialogName, image, dialogName + u".sha256", dialogName + u".json"};
  for (const std::string& suffix : m_options.sidecars) names.push_back(dialogName + CString::FromUtf8(suffix));
  for (const CString& n : names) {
    if (hits(n)) return true;
  }
  // Pieces: as many as the source's bytes could fill at the smallest piece size this form may cut.
  std::uint64_t pieceBytes = m_options.form.splitBytes;
  if (m_options.form.limits) {
    const FolderLimits limits = m_options.form.limits(image.ToUtf8());
    if (limits.maxFileBytes != std::numeric_limits<std::uint64_t>::max() && (pieceBytes == 0 || limits.maxFileBytes < pieceBytes))
      pieceBytes = limits.maxFileBytes;
  }
  if (pieceBytes == 0) return false;
  std::uint64_t sourceBytes = RangeBytes();
  if (sourceBytes == 0) sourceBytes = std::uint64_t{0xFFFFFFFFu} * 512;  // the most a copy can address
  // Named as the chain will name them: in the digits the range needs at this piece size.
  const int digits = PieceDigits(ImageBytesBound(RangeBytes(), m_options.form), pieceBytes);
  sourceBytes = ImageBytesBound(sourceBytes, m_options.form);
  const std::uint64_t pieces = std::min<std::uint64_t>(sourceBytes / pieceBytes + 1, 100000);
  for (std::uint64_t i = 0; i < pieces; ++i) {
    if (hits(CString::FromUtf8(PieceName(image.ToUtf8(), i, digits)))) return true;
  }
  return false;
}

// The bytes of the range the copy reads: as the dialog noted it, else the whole source as the front end
// knows it; 0 when neither is known.
std::uint64_t OutputServices::RangeBytes() const {
  if (m_range) return m_range->count * m_rangeSectorSize;
  if (m_options.describe && !m_source.IsEmpty()) {
    if (const auto size = m_options.describe(m_source).sizeBytes) return *size;
  }
  return 0;
}

// Why the image's folder cannot take this image: its file system lies on the sectors being copied, so the
// copy would read a file system that its own writes change, its image included. Empty when it can.
CString OutputServices::FolderOnRange(const CString& image) const {
  if (!m_options.folderSectors || !m_range || m_range->count == 0 || m_source.IsEmpty()) return {};
  const std::optional<SectorSpan> folder = m_options.folderSectors(m_source, image);
  if (!folder || folder->count == 0) return {};
  const std::uint64_t rangeEnd = m_range->first + m_range->count, folderEnd = folder->first + folder->count;
  if (m_range->first >= folderEnd || folder->first >= rangeEnd) return {};
  std::string path = m_options.userPath ? m_options.userPath(image) : image.ToUtf8();
  const std::size_t cut = path.find_last_of("/\\");
  path = cut == std::string::npos ? std::string(".") : cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
  return CString::FromUtf8("The folder " + path + " lies on the sectors this dump copies (" + m_source.ToUtf8() +
                           " sectors " + std::to_string(m_range->first) + " to " +
                           std::to_string(rangeEnd - 1) +
                           "): the image would change them while they are copied. Choose a folder on another "
                           "store with --dest");
}

// The digits an earlier set of this image's name (of the same range) may have numbered its pieces with:
// from three up to what the range needs at the smallest piece size in any form (or this image's own
// digits, if more).
int OutputServices::PieceDigitsToProbe() const {
  OutputForm compressed;
  compressed.zstdLevel = 1;  // the largest bound: a zstd stream of bytes that do not compress
  const int most = PieceDigits(ImageBytesBound(RangeBytes(), compressed), kMinPieceBytes);
  return std::max(most, m_pieceDigits);
}

BOOL OutputServices::DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                     DWORD* bytesReturned) {
  m_ownError = false;
  const BOOL ok = Inner().DeviceIoControl(device, code, in, inSize, out, outSize, bytesReturned);
  if (code == IOCTL_DISK_READ && device == m_sourceHandle && in && inSize == sizeof(SG_REQ)) {
    const auto* request = static_cast<const SG_REQ*>(in);
    if (m_firstRead && request->sr_num_sec > 0) {
      m_firstRead = false;
      m_result.report.firstSector = request->sr_start;
      m_sectorSize = request->sr_sglist[0].sb_len / request->sr_num_sec;
      m_result.report.sectorSize = m_sectorSize;
    }
    if (!ok && m_image != 0) NoteFailure("IOCTL_DISK_READ", Inner().GetLastError());
  }
  return ok;
}

BOOL OutputServices::WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written) {
  m_ownError = false;
  if (file != m_image || m_image == 0) return Inner().WriteFile(file, buffer, length, written);
  DWORD local = 0;
  DWORD* count = written ? written : &local;
  *count = 0;
  if (Stopping()) {
    m_writeFailed = true;
    m_result.interrupted = true;
    SetError(ERROR_OPERATION_ABORTED, u"The copy was interrupted");
    return 0;
  }
  if (!m_stages) {
    // The image was finished by its flush: a later write would be lost, so it fails.
    m_writeFailed = true;
    SetError(ERROR_INVALID_HANDLE, u"The image was already finished");
    NoteFailure("WriteFile", ERROR_INVALID_HANDLE);
    return 0;
  }
  StageError error;
  const BOOL ok = m_stages->Write(static_cast<const BYTE*>(buffer), length, count, error);
  m_result.bytes += *count;
  if (!ok || *count != length) {
    m_writeFailed = true;
    if (!ok) Failed(error);
    NoteFailure("WriteFile", ok ? ERROR_DISK_FULL : GetLastError());
  }
  return ok;
}

BOOL OutputServices::FlushFileBuffers(HANDLE file) {
  m_ownError = false;
  if (file != m_image || m_image == 0) return Inner().FlushFileBuffers(file);
  if (!m_stages) return 1;
  StageError error;
  const BOOL finished = m_stages->Finish(error);
  TakeFiles();
  m_imageClosed = !m_file->FirstOpen();
  m_stages.reset();
  m_file = nullptr;
  if (!finished) {
    Failed(error);
    NoteFailure("FlushFileBuffers", GetLastError());
    return 0;
  }
  // Data that missed a write is never given the finished image's name.
  if (m_writeFailed) return 1;
  // The checksum file and the report are written beside the image's data under their temporary names;
  // only when every file of the set is durable does the set take its names, together.
  FillReport(true);
  if (!WriteSetSidecars()) return 0;
  SetCommit commit = PlanCommit();
  CommitFailure failure;
  if (!CommitSet(Inner(), commit, failure)) {
    const CString text = Inner().FormatMessage(0, failure.error, 0);
    NoteFailure(failure.operation, failure.error);
    SetError(failure.error, text + (failure.restored ? u" (the image and its files keep their .part names)"
                                                     : u" (the image's files could not all be given back their .part names)"));
    return 0;
  }
  for (ImageFilePart& f : m_result.files) f.partName = f.name;
  m_result.finished = true;
  m_result.reportWritten = true;
  return 1;
}

BOOL OutputServices::CloseHandle(HANDLE handle) {
  m_ownError = false;
  if (handle == m_sourceHandle) m_sourceHandle = 0;
  if (handle != m_image || m_image == 0) return Inner().CloseHandle(handle);
  if (m_stages) m_stages->Abort();
  if (m_file) TakeFiles();
  // The stages closed the first file once its data was done.
  const bool closed = m_file ? !m_file->FirstOpen() : m_imageClosed;
  m_stages.reset();
  m_file = nullptr;
  m_image = 0;
  const BOOL ok = closed ? 1 : Inner().CloseHandle(handle);
  if (!m_result.finished) EndUnfinished();
  return ok;
}

void OutputServices::TakeFiles() {
  m_result.files = m_file->Files();
  m_result.holes = m_file->Holes();
  m_result.pieces = m_file->Pieces();
}

// Every file of the image for the report: its name in the folder, bytes, SHA-256 and allocated bytes.
std::vector<ReportFile> OutputServices::ReportFiles(bool finalNames) const {
  std::vector<ReportFile> files;
  for (std::size_t i = 0; i < m_result.files.size(); ++i) {
    const ImageFilePart& f = m_result.files[i];
    ReportFile entry{BaseName(finalNames ? f.name : f.partName).ToUtf8(), f.bytes, {}, {}};
    if (!m_hashFiles) {
      entry.sha256 = m_result.report.sha256;  // one file of the copied sectors as they are
    } else if (i < m_fileHashes.size()) {
      entry.sha256 = m_fileHashes[i]->Digest();
    } else {
      entry.sha256 = Sha256Hex("");  // a file that took no bytes
    }
    if (m_options.allocatedBytes) entry.allocatedBytes = m_options.allocatedBytes(f.partName);
    files.push_back(std::move(entry));
  }
  return files;
}

// The report as it describes the files on disk: a finished set under its final names, or the data an
// unfinished dump keeps under its .part names.
void OutputServices::FillReport(bool finished) {
  ImageReport& r = m_result.report;
  r.end = std::chrono::system_clock::now();
  const bool compressed = m_result.form.zstdLevel > 0;
  if (!finished && !compressed) {
    // What reached the files, which is less than was given when a gathered or last write failed; a
    // digest of more bytes than the files hold describes no file.
    std::uint64_t inFiles = 0;
    for (const ImageFilePart& f : m_result.files) inFiles += f.bytes;
    if (inFiles != m_result.bytes) r.sha256.clear();
    m_result.bytes = inFiles;
  } else if (!finished && m_writeFailed) {
    r.sha256.clear();  // a compressed stream cut by a failed write: what it decompresses to is not known here
  }
  r.byteCount = m_result.bytes;
  r.sectorCount = m_sectorSize ? m_result.bytes / m_sectorSize : 0;
  if (finished) {
    r.partial.clear();
    r.outcome = kOutcomeDone;
    if (!r.unreadableRanges.empty()) {
      // A rescue left sectors it could not read as zeros: the image is whole, its contents are not.
      std::uint64_t sectors = 0;
      for (const SectorRange& range : r.unreadableRanges) sectors += range.count;
      r.outcome = kOutcomeErrors;
      r.failedOperation = "IOCTL_DISK_READ";
      r.errorText = std::to_string(sectors) + " sectors could not be read and are zeros in the image";
    }
  } else {
    r.outcome = m_result.interrupted ? kOutcomeInterrupted : kOutcomeErrors;
    // Pieces keep their data under their own .part names, the first one's here.
    const CString& part = m_result.files.empty() ? m_result.partName : m_result.files.front().partName;
    r.partial = m_options.userPath ? m_options.userPath(part) : part.ToUtf8();
    if (m_result.interrupted && r.failedOperation.empty()) r.failedOperation = "interrupted";
    if (r.failedOperation.empty()) r.failedOperation = "copy";
  }
  r.form = FormName(m_result.holes, compressed, m_result.pieces);
  r.files = ReportFiles(finished);
  r.allocatedBytes.reset();
  if (!r.files.empty()) r.allocatedBytes = 0;
  for (const ReportFile& f : r.files) {
    if (!f.allocatedBytes || !r.allocatedBytes) r.allocatedBytes.reset();
    else *r.allocatedBytes += *f.allocatedBytes;
  }
}

// The checksum file names every file of the image, so that sha256sum -c checks them all in the folder.
std::string OutputServices::Checksums() const {
  std::string checksums;
  for (const ReportFile& f : m_result.report.files) {
    if (f.sha256.empty()) return {};
    checksums += ChecksumLine(f.sha256, f.name);
  }
  return checksums;
}

bool OutputServices::HasChecksums() const { return !m_result.report.sha256.empty() && !Checksums().empty(); }

// IMAGE.sha256.part and IMAGE.json.part, each on stable storage. A file that cannot be written fails the
// image's flush with the reason.
bool OutputServices::WriteSetSidecars() {
  DWORD code = 0;
  const bool ok = (!HasChecksums() || WriteSidecar(PartName(m_dialogName + u".sha256"), Checksums(), code)) &&
                  WriteSidecar(PartName(m_dialogName + u".json"), ReportJson(m_result.report), code);
  if (ok) return true;
  NoteFailure("FlushFileBuffers", code);
  SetError(code, CString::FromUtf8(m_result.sidecarError));
  return false;
}

// The renames that give the set its names, and the names an earlier set of the same name may have left.
SetCommit OutputServices::PlanCommit() const {
  SetCommit commit;
  commit.piece = [](const CString& base, std::size_t index, int digits) {
    return CString::FromUtf8(PieceName(base.ToUtf8(), index, digits));
  };
  for (const ImageFilePart& f : m_result.files) commit.files.push_back({f.partName, f.name});
  for (const std::string& suffix : m_options.sidecars) {
    const CString name = m_dialogName + CString::FromUtf8(suffix);
    commit.files.push_back({PartName(name), name});
  }
  const CString sums = m_dialogName + u".sha256", report = m_dialogName + u".json";
  if (HasChecksums()) commit.files.push_back({PartName(sums), sums});
  else commit.stale.push_back({sums});
  commit.files.push_back({PartName(report), report});
  // The image in the other form (plain beside compressed, or the other way round), and pieces of either
  // beyond those this image has.
  const CString plain = m_dialogName, zst = m_dialogName + u".zst";
  const std::size_t pieces = m_result.pieces ? m_result.files.size() : 0;
  for (const CString& base : {plain, zst}) {
    const bool mine = base == m_result.finalName;
    if (!mine || m_result.pieces) commit.stale.push_back({base});
    // Pieces of an earlier set may be numbered in other digits than this image's (a set of more pieces):
    // every name of theirs is stale.
    for (int digits = kPieceDigits; digits <= PieceDigitsToProbe(); ++digits)
      commit.stale.push_back({base, true, mine && digits == m_pieceDigits ? pieces : 0, digits});
  }
  for (const std::string& suffix : m_options.knownSidecars) {
    if (std::find(m_options.sidecars.begin(), m_options.sidecars.end(), suffix) == m_options.sidecars.end())
      commit.stale.push_back({m_dialogName + CString::FromUtf8(suffix)});
  }
  return commit;
}

// The dump ended before its set took its names: the report beside the data kept under .part names.
void OutputServices::EndUnfinished() {
  FillReport(false);
  if (m_sumsWritten) Inner().DeleteFile(PartName(m_dialogName + u".sha256"));
  DWORD code = 0;
  m_result.reportWritten = WriteSidecar(PartName(m_dialogName + u".json"), ReportJson(m_result.report), code);
}

bool OutputServices::WriteSidecar(const CString& name, const std::string& content, DWORD& code) {
  const auto failed = [&](const char* what) {
    code = Inner().GetLastError();
    m_result.sidecarError = std::string(what) + " " + (m_options.userPath ? m_options.userPath(name) : name.ToUtf8()) +
                            ": " + Inner().FormatMessage(0, code, 0).ToUtf8();
    return false;
  };
  const HANDLE f = Inner().CreateFile(name, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (f == 0 || f == INVALID_HANDLE_VALUE) return failed("cannot create");
  if (name == PartName(m_dialogName + u".sha256")) m_sumsWritten = true;
  DWORD written = 0;
  bool ok = Inner().WriteFile(f, content.data(), static_cast<DWORD>(content.size()), &written) &&
            written == content.size() && Inner().FlushFileBuffers(f);
  if (!ok) {
    failed("cannot write");
    Inner().CloseHandle(f);
    Inner().DeleteFile(name);  // a cut-off sidecar tells nothing true
    return false;
  }
  if (!Inner().CloseHandle(f)) return failed("cannot close");
  return true;
}

DWORD OutputServices::GetLastError() { return m_ownError ? m_error.code : Inner().GetLastError(); }

CString OutputServices::FormatMessage(DWORD flags, DWORD code, DWORD languageId) {
  if (m_ownError && code == m_error.code && !m_error.text.IsEmpty()) return m_error.text;
  return Inner().FormatMessage(flags, code, languageId);
}
