// HashStage: computes the SHA-256 of the image's bytes on a second thread while the next stage writes
// them, so that hashing overlaps the write instead of adding to it. No byte is copied or read twice.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "output/output_stage.h"
#include "output/sha256.h"

class HashStage : public OutputStage {
 public:
  // `digest` receives the hex digest when the stage finishes, or when it is aborted with every byte hashed
  // also in the file (empty otherwise).
  HashStage(std::unique_ptr<OutputStage> next, std::string& digest);
  ~HashStage() override;

  BOOL Write(const BYTE* bytes, DWORD length, DWORD* written, StageError& error) override;
  BOOL Finish(StageError& error) override;
  void Abort() override;

 private:
  void Run();
  void Stop();

  std::unique_ptr<OutputStage> m_next;
  std::string& m_digest;
  Sha256 m_hash;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  const BYTE* m_job = nullptr;  // the bytes being hashed; nullptr when the worker is idle
  DWORD m_jobLength = 0;
  bool m_quit = false;
  bool m_partial = false;  // a write failed or came back short
  std::thread m_worker;
};
