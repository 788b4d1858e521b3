// OutputStage: one step on the image's way to the medium. Stages form a chain; each takes the image's bytes
// in order and hands what it makes to the next, and the last one writes the file.
#pragma once

#include "storage/storage_services.h"

// What a stage that fails on its own account (not through a failed operation of the services) reports: the
// error code and text the dialog shows for the operation that failed.
struct StageError {
  DWORD code = ERROR_SUCCESS;
  CString text;
};

class OutputStage {
 public:
  virtual ~OutputStage() = default;
  // Takes the next `length` bytes of the image; `*written` receives how many were taken, as WriteFile's.
  // 0 on failure: the reason is in `error` when the stage set it, otherwise in the services' GetLastError.
  virtual BOOL Write(const BYTE* bytes, DWORD length, DWORD* written, StageError& error) = 0;
  // Every byte was given: bring the result to stable storage. 0 on failure, as Write.
  virtual BOOL Finish(StageError& error) = 0;
  // The dump ends without Finish (a failed read or write, an interruption): stop and keep what was written.
  virtual void Abort() {}
};
