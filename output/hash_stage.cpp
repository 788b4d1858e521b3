// The hashing stage: each block goes to the next stage while the hash worker hashes it.
#include "output/hash_stage.h"

#include <algorithm>

HashStage::HashStage(std::unique_ptr<OutputStage> next, std::string& digest, std::function<HashedPrefix()> prefix,
                     std::size_t ringBytes)
    : m_next(std::move(next)), m_digest(digest), m_worker(ringBytes), m_prefix(std::move(prefix)) {}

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
  if (!m_started) {
    m_started = true;
    HashedPrefix prefix = m_prefix ? m_prefix() : HashedPrefix{};
    if (prefix.state && prefix.bytes > 0) {
      m_worker.GoOnFrom(std::move(*prefix.state));
      m_unhashed = prefix.bytes;
    }
  }
  BOOL ok = 0;
  const DWORD skip = static_cast<DWORD>(std::min<std::uint64_t>(m_unhashed, length));
  m_unhashed -= skip;
  if (skip == length) {
    ok = m_next->Write(bytes, length, written, error);
  } else {
    m_worker.Hash(bytes + skip, length - skip, [&] { ok = m_next->Write(bytes, length, written, error); });
  }
  // Bytes that did not all reach the file: the digest would no longer describe the file.
  if (!ok || !written || *written != length) m_partial = true;
  return ok;
}

BOOL HashStage::Finish(StageError& error) {
  if (!Ready(error)) return 0;
  if (m_unhashed != 0) {
    // The image ended before the bytes hashed ahead of it: that digest describes other bytes.
    m_worker.Finish(/*dropOwedZeros=*/true);
    error.code = ERROR_GEN_FAILURE;
    error.text = u"The image is shorter than the bytes hashed ahead of it";
    return 0;
  }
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
  m_digest = m_partial || m_unhashed != 0 ? std::string() : digest;
  m_next->Abort();
}
