// SHA-256 through Windows' CNG (BCrypt) hash interface.
#include "output/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <new>

// Both handles stay open for the object's whole life; `hash` is created from `algorithm`, so it is
// destroyed first.
struct Sha256State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {

// A SHA-256 digest is 32 bytes, which gives 64 hex digits.
constexpr ULONG kDigestBytes = 32;

// NTSTATUS error codes have the top bit set and so read as negative; success and informational
// codes are zero or positive.
bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

// CNG is part of Windows.
bool Sha256Available(std::string&) { return true; }

// The state is allocated in the initializer list so that the handles can be written into it. When
// either call fails, only the provider can have been opened, so only it is closed, and the state
// is deleted before throwing because the destructor will not run.
Sha256::Sha256() : m_state(new Sha256State) {
  // The hash is reusable: HexDigest finishes it and it starts again.
  if (!Succeeded(BCryptOpenAlgorithmProvider(&m_state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !Succeeded(BCryptCreateHash(m_state->algorithm, &m_state->hash, nullptr, 0, nullptr, 0,
                                  BCRYPT_HASH_REUSABLE_FLAG))) {
    if (m_state->algorithm) BCryptCloseAlgorithmProvider(m_state->algorithm, 0);
    delete m_state;
    throw std::bad_alloc();
  }
}

// A moved-from digest has a null state and owns nothing.
Sha256::~Sha256() {
  if (!m_state) return;
  BCryptDestroyHash(m_state->hash);
  BCryptCloseAlgorithmProvider(m_state->algorithm, 0);
  delete m_state;
}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    if (m_state) {
      BCryptDestroyHash(m_state->hash);
      BCryptCloseAlgorithmProvider(m_state->algorithm, 0);
      delete m_state;
    }
    m_state = other.m_state;
    other.m_state = nullptr;
  }
  return *this;
}

void Sha256::Update(const void* bytes, std::size_t length) {
  // BCryptHashData takes at most 4 GiB - 1 at a time.
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (length) {
    // Each call hashes at most 0x40000000 bytes (1 GiB); a 5 GiB buffer goes in as five 1 GiB
    // parts.
    const ULONG part = length > 0x40000000 ? 0x40000000 : static_cast<ULONG>(length);
    // The parameter is declared as a non-const PUCHAR, hence the cast.
    BCryptHashData(m_state->hash, const_cast<PUCHAR>(p), part, 0);
    p += part;
    length -= part;
  }
}

std::string Sha256::HexDigest() {
  unsigned char digest[kDigestBytes];
  // Because the hash was created reusable, finishing it also resets it, so no new hash object is
  // needed before the next stream.
  BCryptFinishHash(m_state->hash, digest, kDigestBytes, 0);
  return DigestHex(digest, kDigestBytes);
}
