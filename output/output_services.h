// OutputServices: the layer that takes the image file the dialog writes. The data goes to IMAGE.part
// through a chain of stages; only once all of it is on stable storage does IMAGE.part become IMAGE.
#pragma once

#include <cstdint>
#include <memory>

#include "output/output_stage.h"
#include "storage/forwarding_services.h"

// What became of the last image the dialog created through this layer.
struct OutputResult {
  bool created = false;      // an image file was created
  bool finished = false;     // all its bytes are on stable storage under the final name
  CString finalName;         // the image's path as the dialog named it ("\Folder\name.img")
  CString partName;          // where its data lives until it is finished (finalName + ".part")
  std::uint64_t bytes = 0;   // bytes written to it
};

class OutputServices : public ForwardingServices {
 public:
  explicit OutputServices(StorageServices& inner);
  ~OutputServices() override;

  const OutputResult& Result() const { return m_result; }

  // The image the dialog creates (GENERIC_WRITE, CREATE_ALWAYS) is created as IMAGE.part instead; a file
  // that already has the final name stays untouched.
  HANDLE CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                    DWORD attributes) override;
  // The image's bytes go through the stages.
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written) override;
  // The stages finish; when every byte was written and is on stable storage, IMAGE.part replaces IMAGE.
  // A rename that fails fails the flush, so the dialog never says "Done" for an image under the wrong name.
  BOOL FlushFileBuffers(HANDLE file) override;
  // Closing an image that was not finished aborts the stages and leaves its data in IMAGE.part.
  BOOL CloseHandle(HANDLE handle) override;
  DWORD GetLastError() override;
  CString FormatMessage(DWORD flags, DWORD code, DWORD languageId) override;

  // The name under which an unfinished image's data is kept.
  static CString PartName(const CString& finalName) { return finalName + u".part"; }

 private:
  BOOL Failed(const StageError& error);

  HANDLE m_image = 0;  // the open image's handle, 0 when none is open
  std::unique_ptr<OutputStage> m_stages;
  bool m_writeFailed = false;
  OutputResult m_result;
  StageError m_error;  // a stage's own error, until the next operation through this layer
  bool m_ownError = false;
};
