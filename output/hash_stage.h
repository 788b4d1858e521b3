// HashStage: the SHA-256 of the image's bytes, computed by a HashWorker beside the copy: each block is
// hashed in place while the next stage writes it, and what is left of it then from the worker's ring
// while the copy goes on, so that the copy waits for the hash only when the ring is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "output/hashed_prefix.h"
#include "output/hash_worker.h"
#include "output/output_stage.h"

class HashStage : public OutputStage {
 public:
  // `digest` receives the hex digest when the stage finishes, or when it is aborted with every byte hashed
  // also in the file (empty otherwise). `prefix`, asked at the first write: the image's first bytes as
  // hashed by someone who held them, which the stage then passes on without hashing them again.
  // `ringBytes`: the worker's ring (tests make it small).
  HashStage(std::unique_ptr<OutputStage> next, std::string& digest, std::function<HashedPrefix()> prefix = {},
            std::size_t ringBytes = HashWorker::kRingBytes);

  BOOL Write(const BYTE* bytes, DWORD length, DWORD* written, StageError& error) override;
  BOOL Finish(StageError& error) override;
  void Abort() override;

 private:
  bool Ready(StageError& error);

  std::unique_ptr<OutputStage> m_next;
  std::string& m_digest;
  HashWorker m_worker;
  bool m_partial = false;  // a write failed or came back short
  std::function<HashedPrefix()> m_prefix;
  bool m_started = false;       // the first write came (and the prefix was asked for)
  std::uint64_t m_unhashed = 0;  // the prefix's bytes not written yet: they are not hashed again
};
