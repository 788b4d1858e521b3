// The output layer: the image written as IMAGE.part through the stages, renamed to IMAGE once it is durable.
#include "output/output_services.h"

#include "output/file_stage.h"

OutputServices::OutputServices(StorageServices& inner) : ForwardingServices(inner) {}

OutputServices::~OutputServices() {
  if (m_stages) m_stages->Abort();
}

BOOL OutputServices::Failed(const StageError& error) {
  m_ownError = error.code != ERROR_SUCCESS;
  if (m_ownError) m_error = error;
  return 0;
}

HANDLE OutputServices::CreateFile(const CString& name, DWORD access, DWORD shareMode, DWORD disposition,
                                  DWORD attributes) {
  m_ownError = false;
  // A resumed copy opens its IMAGE.part as it stands (OPEN_ALWAYS) to write it again from its start.
  if (access != GENERIC_WRITE || (disposition != CREATE_ALWAYS && disposition != OPEN_ALWAYS) || m_image != 0)
    return Inner().CreateFile(name, access, shareMode, disposition, attributes);
  const CString part = PartName(name);
  const HANDLE file = Inner().CreateFile(part, access, shareMode, disposition, attributes);
  if (file == 0 || file == INVALID_HANDLE_VALUE) return file;
  m_image = file;
  m_stages = std::make_unique<FileStage>(Inner(), file);
  m_writeFailed = false;
  m_result = OutputResult{};
  m_result.created = true;
  m_result.finalName = name;
  m_result.partName = part;
  return file;
}

BOOL OutputServices::WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written) {
  m_ownError = false;
  if (file != m_image || m_image == 0) return Inner().WriteFile(file, buffer, length, written);
  DWORD local = 0;
  DWORD* count = written ? written : &local;
  *count = 0;
  StageError error;
  const BOOL ok = m_stages->Write(static_cast<const BYTE*>(buffer), length, count, error);
  m_result.bytes += *count;
  if (!ok || *count != length) m_writeFailed = true;
  return ok ? ok : Failed(error);
}

BOOL OutputServices::FlushFileBuffers(HANDLE file) {
  m_ownError = false;
  if (file != m_image || m_image == 0) return Inner().FlushFileBuffers(file);
  StageError error;
  if (!m_stages->Finish(error)) return Failed(error);
  m_stages.reset();
  // Data that missed a write is never given the finished image's name.
  if (m_writeFailed) return 1;
  if (!Inner().MoveFileEx(m_result.partName, m_result.finalName, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  m_result.finished = true;
  return 1;
}

BOOL OutputServices::CloseHandle(HANDLE handle) {
  m_ownError = false;
  if (handle == m_image && m_image != 0) {
    if (m_stages) m_stages->Abort();
    m_stages.reset();
    m_image = 0;
  }
  return Inner().CloseHandle(handle);
}

DWORD OutputServices::GetLastError() { return m_ownError ? m_error.code : Inner().GetLastError(); }

CString OutputServices::FormatMessage(DWORD flags, DWORD code, DWORD languageId) {
  if (m_ownError && code == m_error.code && !m_error.text.IsEmpty()) return m_error.text;
  return Inner().FormatMessage(flags, code, languageId);
}
