// The compressing stage: the image's bytes into ZstdStream, its output to the next stage.
#include "output/zstd_stage.h"

ZstdStage::ZstdStage(std::unique_ptr<OutputStage> next, int level, int workers)
    : m_next(std::move(next)), m_zstd(level, workers) {}

ZstdStream::Out ZstdStage::Out(StageError& error) {
  return [this, &error](const std::uint8_t* data, std::size_t n) {
    DWORD written = 0;
    const bool ok = m_next->Write(data, static_cast<DWORD>(n), &written, error) && written == n;
    m_compressed += written;
    m_nextFailed = !ok;
    return ok;
  };
}

// The next stage's failure speaks for itself; a failure of the compressor gets a text of its own.
BOOL ZstdStage::Failed(StageError& error) {
  if (!m_nextFailed) {
    error.code = ERROR_NOT_ENOUGH_MEMORY;
    error.text = CString::FromUtf8("zstd compression failed: " + m_zstd.Error());
  }
  return 0;
}

BOOL ZstdStage::Write(const BYTE* bytes, DWORD length, DWORD* written, StageError& error) {
  *written = 0;
  if (!m_zstd.Write(bytes, length, Out(error))) return Failed(error);
  *written = length;
  return 1;
}

BOOL ZstdStage::Finish(StageError& error) {
  if (!m_zstd.Finish(Out(error))) return Failed(error);
  return m_next->Finish(error);
}

void ZstdStage::Abort() {
  StageError ignored;
  if (!m_nextFailed) m_zstd.Finish(Out(ignored));
  m_next->Abort();
}
