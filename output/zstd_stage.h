// ZstdStage: compresses the image into one zstd stream on libzstd's worker threads, for the next stage to write.
#pragma once

#include <memory>

#include "output/output_stage.h"
#include "output/zstd_stream.h"

class ZstdStage : public OutputStage {
 public:
  ZstdStage(std::unique_ptr<OutputStage> next, int level, int workers);

  BOOL Write(const BYTE* bytes, DWORD length, DWORD* written, StageError& error) override;
  BOOL Finish(StageError& error) override;
  // Ends the stream where it stands, so that the partial file decompresses to the bytes copied so far.
  void Abort() override;

  std::uint64_t CompressedBytes() const { return m_compressed; }

 private:
  ZstdStream::Out Out(StageError& error);
  BOOL Failed(StageError& error);

  std::unique_ptr<OutputStage> m_next;
  ZstdStream m_zstd;
  std::uint64_t m_compressed = 0;
  bool m_nextFailed = false;
};
