// HashStage: the SHA-256 of the image's bytes, computed by a HashWorker beside the copy: each block is
// hashed in place while the next stage writes it, and what is left of it then from the worker's ring
// while the copy goes on, so that the copy waits for the hash only when the ring is full.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "output/hash_worker.h"
#include "output/output_stage.h"

class HashStage : public OutputStage {
 public:
  // `digest` receives the hex digest when the stage finishes, or when it is aborted with every byte hashed
  // also in the file (empty otherwise). `ringBytes`: the worker's ring (tests make it small).
  HashStage(std::unique_ptr<OutputStage> next, std::string& digest, std::size_t ringBytes = HashWorker::kRingBytes);

  BOOL Write(const BYTE* bytes, DWORD length, DWORD* written, StageError& error) override;
  BOOL Finish(StageError& error) override;
  void Abort() override;

 private:
  bool Ready(StageError& error);

  std::unique_ptr<OutputStage> m_next;
  std::string& m_digest;
  HashWorker m_worker;
  bool m_partial = false;  // a write failed or came back short
};
