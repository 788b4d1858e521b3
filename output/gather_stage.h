// GatherStage: passes the image on in large writes, however small the blocks the dialog copies with.
#pragma once

#include <memory>

#include "output/output_stage.h"
#include "output/write_gather.h"

class GatherStage : public OutputStage {
 public:
  // Writes shorter than `small` are gathered until `capacity` bytes are held; larger ones pass straight on.
  GatherStage(std::unique_ptr<OutputStage> next, std::size_t capacity, std::size_t small)
      : m_next(std::move(next)), m_gather(capacity, small), m_small(small) {}

  BOOL Write(const BYTE* bytes, DWORD length, DWORD* written, StageError& error) override {
    // A large write that meets an empty buffer passes on as it is, and so does the count of what it wrote.
    if (m_gather.Pending() == 0 && length >= m_small) return m_next->Write(bytes, length, written, error);
    *written = 0;
    if (!m_gather.Add(bytes, length, Emit(error))) return 0;
    *written = length;
    return 1;
  }
  BOOL Finish(StageError& error) override { return m_gather.Flush(Emit(error)) && m_next->Finish(error); }
  void Abort() override {
    // Gathered bytes were taken: they reach the file, as they would have without gathering.
    StageError ignored;
    m_gather.Flush(Emit(ignored));
    m_next->Abort();
  }

 private:
  WriteGather::Emit Emit(StageError& error) {
    return [this, &error](const std::uint8_t* data, std::size_t n) {
      DWORD written = 0;
      return m_next->Write(data, static_cast<DWORD>(n), &written, error) && written == n;
    };
  }

  std::unique_ptr<OutputStage> m_next;
  WriteGather m_gather;
  std::size_t m_small;
};
