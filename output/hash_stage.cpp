// The hashing stage: each block goes to the next stage while the hash worker hashes it.
#include "output/hash_stage.h"

HashStage::HashStage(std::unique_ptr<OutputStage> next, std::string& digest, std::size_t ringBytes)
    : m_next(std::move(next)), m_digest(digest), m_worker(ringBytes) {}

// No digest can be made (the library is missing): the image would have none, and is refused.
bool HashStage::Ready(StageError& error) {
  std::string why;
  if (m_worker.Ready(why)) return true;
  error.code = ERROR_NOT_SUPPORTED;
  error.text = CString::FromUtf8(why);
  return false;
}

BOOL HashStage::Write(const BYTE* bytes, DWORD length, DWORD* written, StageError& error) {
  if (written) *written = 0;
  if (!Ready(error)) return 0;
  BOOL ok = 0;
  m_worker.Hash(bytes, length, [&] { ok = m_next->Write(bytes, length, written, error); });
  // Bytes that did not all reach the file: the digest would no longer describe the file.
  if (!ok || !written || *written != length) m_partial = true;
  return ok;
}

BOOL HashStage::Finish(StageError& error) {
  if (!Ready(error)) return 0;
  // Every byte is with the next stage already: its flush to the medium runs while the worker hashes what
  // its ring still holds.
  const BOOL ok = m_next->Finish(error);
  m_digest = m_worker.Finish();
  return ok;
}

void HashStage::Abort() {
  // The digest of what reached the file, when that is exactly what was hashed. Zeros still owed are left
  // unhashed (a long free run would hold up a Ctrl-C): the digest is then empty.
  const std::string digest = m_worker.Finish(/*dropOwedZeros=*/true);
  m_digest = m_partial ? std::string() : digest;
  m_next->Abort();
}
