// ReplaceThrough: a file replaced in one step through the services.
#include "rescue/map_writer.h"

namespace {

std::string Why(StorageServices& sys, const char* operation, const CString& name) {
  // The error code is read first, before FormatMessage can replace it.
  const DWORD code = sys.GetLastError();
  return std::string(operation) + " of " + name.ToUtf8() + " failed with error " + std::to_string(code) + ": " +
         sys.FormatMessage(FORMAT_MESSAGE_FLAGS, code, LANG_NEUTRAL_DEFAULT).ToUtf8();
}

}  // namespace

bool ReplaceThrough(StorageServices& sys, const CString& name, const std::string& text, std::string& error,
                    bool durable) {
  const CString temp = name + u".tmp";
  const HANDLE file = sys.CreateFile(temp, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (file == 0 || file == INVALID_HANDLE_VALUE) {
    error = Why(sys, "CreateFile", temp);
    return false;
  }
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    // WriteFile takes a DWORD length, so the text goes in pieces of at most 1 MiB: 2.5 MiB goes as
    // 1, 1 and 0.5 MiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
    DWORD written = 0;
    // A short write counts as a failure.
    ok = sys.WriteFile(file, text.data() + done, chunk, &written) && written == chunk;
    if (!ok) error = Why(sys, "WriteFile", temp);
    done += written;
  }
  if (ok && durable && !sys.FlushFileBuffers(file)) {
    ok = false;
    error = Why(sys, "FlushFileBuffers", temp);
  }
  // The handle is closed even after a failure, but only the first error is kept.
  if (!sys.CloseHandle(file) && ok) {
    ok = false;
    error = Why(sys, "CloseHandle", temp);
  }
  // The rename runs only when every step before it succeeded, so NAME is replaced by a complete
  // temporary or not at all.
  if (ok && !sys.MoveFileEx(temp, name, MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0))) {
    ok = false;
    error = Why(sys, "MoveFileEx", temp);
  }
  return ok;
}
