// InPlaceWriteServices: a layer below the output layer during a rescue. The rescue fills the image's
// working file itself; the dialog's loop then copies that file through the output layer, which hashes it
// and writes the same bytes at the same places again. While the rescue layer says that a file already
// holds the bytes any write to it will carry, this layer turns such writes into moves of the file's
// position, so that the image reaches the medium once, and gives the file its full length before it is
// flushed (a run of zeros at its end the rescue never wrote).
#pragma once

#include <functional>
#include <vector>

#include "storage/forwarding_services.h"

class InPlaceWriteServices : public ForwardingServices {
 public:
  // `holdsWrites(name)`: whether the file `name` (a path of the services) now holds, at every position,
  // the bytes that a write there carries.
  InPlaceWriteServices(StorageServices& inner, std::function<bool(const CString& name)> holdsWrites)
      : ForwardingServices(inner), m_holdsWrites(std::move(holdsWrites)) {}

  HANDLE CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                    DWORD attributes) override;
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written) override;
  BOOL FlushFileBuffers(HANDLE file) override;
  BOOL CloseHandle(HANDLE handle) override;

  // Bytes whose writes became moves of the position, for tests and benchmarks.
  std::uint64_t SkippedBytes() const { return m_skippedBytes; }

 private:
  struct File {
    HANDLE handle = 0;
    CString name;
    bool skipped = false;  // a write became a move: the file may end short of its position
  };
  File* Find(HANDLE handle);

  std::function<bool(const CString&)> m_holdsWrites;
  std::vector<File> m_files;
  std::uint64_t m_skippedBytes = 0;
};
