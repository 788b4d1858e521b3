// The image file stage: holes for zero runs, pieces where one file cannot hold the image.
#include "output/image_file_stage.h"

#include <algorithm>
#include <string>

#include "output/piece_names.h"
#include "output/zero_runs.h"

namespace {

const BYTE kZeros[kZeroPage] = {};

CString PieceOf(const CString& finalName, std::size_t index) {
  return CString::FromUtf8(PieceName(finalName.ToUtf8(), index));
}

}  // namespace

ImageFileStage::ImageFileStage(StorageServices& services, HANDLE file, const CString& partName,
                               const CString& finalName, ImageFileOptions options)
    : m_sys(services), m_options(options), m_finalName(finalName), m_first(file), m_file(file) {
  m_files.push_back({finalName, partName, 0});
}

ImageFileStage::~ImageFileStage() { Abort(); }

BOOL ImageFileStage::Write(const BYTE* bytes, DWORD length, DWORD* written, StageError&) {
  *written = 0;
  std::size_t done = 0;
  while (done < length) {
    const std::uint64_t limit = m_options.pieceBytes;
    const bool mustCut = limit != 0 && (m_options.alwaysPieces || m_inFile + (length - done) > limit);
    // The first file becomes piece 0 once pieces are needed; a full piece hands over to the next.
    if (mustCut && !m_pieces) {
      const CString piece = PieceOf(m_finalName, 0) + u".part";
      if (!m_sys.MoveFileEx(m_files[0].partName, piece, MOVEFILE_REPLACE_EXISTING)) return 0;
      m_files[0] = {PieceOf(m_finalName, 0), piece, m_inFile};
      m_pieces = true;
    }
    if (m_pieces && m_inFile == limit && !StartPiece()) return 0;
    const std::size_t take = m_pieces ? static_cast<std::size_t>(std::min<std::uint64_t>(length - done, limit - m_inFile))
                                      : length - done;
    if (!WriteToFile(bytes + done, take)) return 0;
    done += take;
    *written = static_cast<DWORD>(done);
  }
  return 1;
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
  m_files.back().bytes = m_inFile;
  m_holePending = true;
  return true;
}

// The current file gets its exact size (a final hole included) and reaches stable storage.
bool ImageFileStage::EndFile(bool close) {
  if (m_holePending && !m_sys.SetEndOfFile(m_file)) return false;
  m_holePending = false;
  if (!m_sys.FlushFileBuffers(m_file)) return false;
  if (close && m_file != m_first) {
    const HANDLE f = m_file;
    m_file = m_first;
    if (!m_sys.CloseHandle(f)) return false;
  }
  return true;
}

bool ImageFileStage::StartPiece() {
  if (!EndFile(true)) return false;
  const CString name = PieceOf(m_finalName, m_files.size());
  const CString part = name + u".part";
  const HANDLE f = m_sys.CreateFile(part, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (f == 0 || f == INVALID_HANDLE_VALUE) return false;
  m_file = f;
  m_inFile = 0;
  m_files.push_back({name, part, 0});
  return true;
}

BOOL ImageFileStage::Finish(StageError&) { return EndFile(true) ? 1 : 0; }

bool ImageFileStage::RenamePieces() {
  for (ImageFilePart& f : m_files) {
    if (!m_sys.MoveFileEx(f.partName, f.name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return false;
    f.partName = f.name;
  }
  return true;
}

void ImageFileStage::Abort() {
  // What was written stays under the .part names, at its exact length; only the pieces this stage opened
  // are closed here.
  if (m_holePending) m_sys.SetEndOfFile(m_file);
  m_holePending = false;
  if (m_file != m_first) m_sys.CloseHandle(m_file);
  m_file = m_first;
}
