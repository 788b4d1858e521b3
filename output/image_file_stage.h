// ImageFileStage: the last stage of the chain. Writes the image's bytes to its file, leaving runs of zeros
// as holes where the file system has them, and cuts the image into pieces (IMAGE.000, IMAGE.001, ...) where
// one file cannot hold it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "output/output_stage.h"
#include "output/piece_names.h"

struct ImageFileOptions {
  bool holes = true;             // runs of zeros become holes (SetFilePointerEx) instead of written zeros
  std::uint64_t pieceBytes = 0;  // 0: one file; otherwise no file holds more than this
  bool alwaysPieces = false;     // pieces even for an image that fits one (--split); else only once it does not
  int pieceDigits = kPieceDigits;  // every piece's number has this many digits (PieceDigits)
};

// One file the stage wrote.
struct ImageFilePart {
  CString name;            // its final name ("\Folder\IMAGE", "\Folder\IMAGE.000")
  CString partName;        // its name until the image is finished
  std::uint64_t bytes = 0;
};

class ImageFileStage : public OutputStage {
 public:
  // `file` is the open file `partName` that the layer created for the image `finalName`.
  ImageFileStage(StorageServices& services, HANDLE file, const CString& partName, const CString& finalName,
                 ImageFileOptions options);
  ~ImageFileStage() override;

  BOOL Write(const BYTE* bytes, DWORD length, DWORD* written, StageError& error) override;
  // Ends the last file at its exact size, brings it to stable storage (every earlier piece already is) and
  // closes it: the first file's handle too, so that the layer renames closed files only.
  BOOL Finish(StageError& error) override;
  void Abort() override;

  // The files so far, in order.
  const std::vector<ImageFilePart>& Files() const { return m_files; }
  bool Pieces() const { return m_pieces; }
  // Whether runs of zeros become holes, and whether the image may be cut into pieces.
  bool Holes() const { return m_options.holes; }
  bool MayCut() const { return m_options.pieceBytes != 0; }
  int PieceDigits() const { return m_options.pieceDigits; }
  // Whether the layer's handle of the first file is still open (this stage closes it once that file is done).
  bool FirstOpen() const { return m_firstOpen; }
  // Called with each file's bytes as they are written, zeros of holes included (file index, bytes, count).
  void OnBytes(std::function<void(std::size_t, const BYTE*, std::size_t)> listener) { m_listener = std::move(listener); }

 private:
  bool WritePieces(const BYTE* bytes, std::size_t length);
  bool WriteToFile(const BYTE* bytes, std::size_t length);
  bool Put(const BYTE* bytes, std::size_t length);
  bool Skip(std::size_t length);
  bool EndFile();
  bool FirstToPiece(bool reopen);
  bool NextPiece();
  bool Open(const CString& part);

  StorageServices& m_sys;
  ImageFileOptions m_options;
  CString m_finalName;
  HANDLE m_first;                // the layer's handle of the first file
  bool m_firstOpen = true;       // false once this stage closed it
  HANDLE m_file;                 // the file being written, 0 when none is open
  std::uint64_t m_inFile = 0;    // bytes of the current file so far
  std::uint64_t m_total = 0;     // bytes of every file so far
  bool m_holePending = false;    // the current file ends in a hole not yet made part of it
  bool m_pieces = false;
  std::vector<ImageFilePart> m_files;
  std::function<void(std::size_t, const BYTE*, std::size_t)> m_listener;
};
