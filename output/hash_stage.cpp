// The hashing stage: the worker thread hashes a block while the calling thread writes it.
#include "output/hash_stage.h"

HashStage::HashStage(std::unique_ptr<OutputStage> next, std::string& digest)
    : m_next(std::move(next)), m_digest(digest), m_worker([this] { Run(); }) {}

HashStage::~HashStage() { Stop(); }

void HashStage::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [&] { return m_job != nullptr || m_quit; });
    if (m_job) {
      const BYTE* job = m_job;
      const DWORD length = m_jobLength;
      lock.unlock();
      m_hash.Update(job, length);
      lock.lock();
      m_job = nullptr;
      m_changed.notify_all();
    } else if (m_quit) {
      return;
    }
  }
}

void HashStage::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
  }
  m_changed.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

BOOL HashStage::Write(const BYTE* bytes, DWORD length, DWORD* written, StageError& error) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_job = bytes;
    m_jobLength = length;
  }
  m_changed.notify_all();
  const BOOL ok = m_next->Write(bytes, length, written, error);
  // The caller reuses the buffer as soon as this returns: the worker must be done with it.
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return m_job == nullptr; });
  // Bytes that did not all reach the file: the digest would no longer describe the file.
  if (!ok || !written || *written != length) m_partial = true;
  return ok;
}

BOOL HashStage::Finish(StageError& error) {
  Stop();
  m_digest = m_hash.HexDigest();
  return m_next->Finish(error);
}

void HashStage::Abort() {
  Stop();
  // The digest of what reached the file, when that is exactly what was hashed.
  m_digest = m_partial ? std::string() : m_hash.HexDigest();
  m_next->Abort();
}
