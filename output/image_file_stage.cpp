// The image file stage: holes for zero runs, pieces where one file cannot hold the image.
#include "output/image_file_stage.h"

#include <algorithm>
#include <string>

#include "output/piece_names.h"
#include "output/zero_runs.h"

namespace {

const BYTE kZeros[kZeroPage] = {};

CString PieceOf(const CString& finalName, std::size_t index, int digits) {
  return CString::FromUtf8(PieceName(finalName.ToUtf8(), index, digits));
}

}  // namespace

ImageFileStage::ImageFileStage(StorageServices& services, HANDLE file, const CString& partName,
                               const CString& finalName, ImageFileOptions options)
    : m_sys(services), m_options(options), m_finalName(finalName), m_first(file), m_file(file) {
  m_files.push_back({finalName, partName, 0});
}

ImageFileStage::~ImageFileStage() { Abort(); }

BOOL ImageFileStage::Write(const BYTE* bytes, DWORD length, DWORD* written, StageError&) {
  const std::uint64_t before = m_total;
  const BOOL ok = WritePieces(bytes, length) ? 1 : 0;
  // What reached the files counts, also the part of a run that a failed or short write took.
  *written = static_cast<DWORD>(m_total - before);
  return ok;
}

bool ImageFileStage::WritePieces(const BYTE* bytes, std::size_t length) {
  const std::uint64_t limit = m_options.pieceBytes;
  std::size_t done = 0;
  while (done < length) {
    if (limit != 0 && m_inFile == limit) {
      if (!NextPiece()) return false;
    } else if (limit != 0 && !m_pieces && m_options.alwaysPieces && !FirstToPiece(true)) {
      return false;
    }
    const std::size_t take =
        limit != 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(length - done, limit - m_inFile)) : length - done;
    if (!WriteToFile(bytes + done, take)) return false;
    done += take;
  }
  return true;
}

// Data runs are written; zero runs are skipped when the file system keeps holes.
bool ImageFileStage::WriteToFile(const BYTE* bytes, std::size_t length) {
  if (!m_options.holes) return Put(bytes, length);
  bool ok = true;
  ForEachZeroRun(bytes, length, m_inFile, [&](std::size_t offset, std::size_t n, bool zero) {
    if (ok) ok = zero ? Skip(n) : Put(bytes + offset, n);
  });
  return ok;
}

bool ImageFileStage::Put(const BYTE* bytes, std::size_t length) {
  DWORD written = 0;
  const BOOL ok = m_sys.WriteFile(m_file, bytes, static_cast<DWORD>(length), &written);
  if (m_listener && written) m_listener(m_files.size() - 1, bytes, written);
  m_inFile += written;
  m_total += written;
  m_files.back().bytes = m_inFile;
  if (written) m_holePending = false;
  return ok && written == length;
}

bool ImageFileStage::Skip(std::size_t length) {
  if (!m_sys.SetFilePointerEx(m_file, static_cast<std::int64_t>(length), nullptr, FILE_CURRENT)) return false;
  if (m_listener) {
    for (std::size_t left = length; left != 0;) {
      const std::size_t n = std::min(left, sizeof kZeros);
      m_listener(m_files.size() - 1, kZeros, n);
      left -= n;
    }
  }
  m_inFile += length;
  m_total += length;
  m_files.back().bytes = m_inFile;
  m_holePending = true;
  return true;
}

// The current file gets its exact size (a final hole included), reaches stable storage and is closed.
bool ImageFileStage::EndFile() {
  if (m_holePending && !m_sys.SetEndOfFile(m_file)) return false;
  m_holePending = false;
  if (!m_sys.FlushFileBuffers(m_file)) return false;
  const HANDLE f = m_file;
  m_file = 0;
  if (f == m_first) m_firstOpen = false;
  return m_sys.CloseHandle(f) != 0;
}

// The image's first file becomes piece 0. It is renamed only once closed: a FUSE FAT driver garbles the
// long name of a file renamed while open. `reopen`: it holds nothing yet, and writing goes on in it.
bool ImageFileStage::FirstToPiece(bool reopen) {
  if (!EndFile()) return false;
  const CString name = PieceOf(m_finalName, 0, m_options.pieceDigits);
  const CString part = name + u".part";
  if (!m_sys.MoveFileEx(m_files[0].partName, part, MOVEFILE_REPLACE_EXISTING)) return false;
  m_files[0] = {name, part, m_inFile};
  m_pieces = true;
  if (!reopen) return true;
  return Open(part);
}

bool ImageFileStage::Open(const CString& part) {
  const HANDLE f = m_sys.CreateFile(part, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (f == 0 || f == INVALID_HANDLE_VALUE) return false;
  m_file = f;
  m_inFile = 0;
  return true;
}

bool ImageFileStage::NextPiece() {
  if (!(m_pieces ? EndFile() : FirstToPiece(false))) return false;
  const CString name = PieceOf(m_finalName, m_files.size(), m_options.pieceDigits);
  const CString part = name + u".part";
  m_files.push_back({name, part, 0});
  return Open(part);
}

BOOL ImageFileStage::Finish(StageError&) { return EndFile() ? 1 : 0; }

void ImageFileStage::Abort() {
  // What was written stays under the .part names, at its exact length. The pieces this stage opened are
  // closed here; the first file, while open, is the layer's to close.
  if (m_file != 0 && m_holePending) m_sys.SetEndOfFile(m_file);
  m_holePending = false;
  if (m_file != 0 && m_file != m_first) m_sys.CloseHandle(m_file);
  m_file = 0;
}
