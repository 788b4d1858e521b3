// SHA-256 through libcrypto's EVP digest interface, loaded on first use (output/crypto_library.h).
#include "output/sha256.h"

#include <new>
#include <stdexcept>

#include "output/crypto_library.h"

// The state keeps the library table it was made with, so that Update, HexDigest and destruction
// all call into the same loaded libcrypto; `ctx` is the EVP context this digest owns.
struct Sha256State {
  const CryptoLibrary* crypto = nullptr;
  EVP_MD_CTX* ctx = nullptr;
};

namespace {

// Throws std::runtime_error carrying the loader's reason when libcrypto cannot be loaded;
// Sha256Available reports that same failure without throwing.
const CryptoLibrary& Crypto() {
  std::string error;
  const CryptoLibrary* crypto = LoadCryptoLibrary(error);
  if (!crypto) throw std::runtime_error(error);
  return *crypto;
}

}  // namespace

bool Sha256Available(std::string& error) { return LoadCryptoLibrary(error) != nullptr; }

Sha256::Sha256() {
  const CryptoLibrary& crypto = Crypto();
  m_state = new Sha256State{&crypto, crypto.contextNew()};
  // The state is deleted here before throwing, because a constructor that throws never reaches the
  // destructor.
  if (!m_state->ctx || crypto.digestInit(m_state->ctx, crypto.sha256(), nullptr) != 1) {
    crypto.contextFree(m_state->ctx);
    delete m_state;
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() {
  if (!m_state) return;
  m_state->crypto->contextFree(m_state->ctx);
  delete m_state;
}

// The digest's own context is freed before it takes over the other's, and the moved-from side is
// left null so that its destructor does nothing.
Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    if (m_state) {
      m_state->crypto->contextFree(m_state->ctx);
      delete m_state;
    }
    m_state = other.m_state;
    other.m_state = nullptr;
  }
  return *this;
}

void Sha256::Update(const void* bytes, std::size_t length) {
  if (length) m_state->crypto->digestUpdate(m_state->ctx, bytes, length);
}

std::string Sha256::HexDigest() {
  const CryptoLibrary& crypto = *m_state->crypto;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // digestFinal sets `length` (32 for SHA-256, so 64 hex digits); the fresh digestInit is what
  // lets the same object hash a new stream afterwards.
  crypto.digestFinal(m_state->ctx, digest, &length);
  crypto.digestInit(m_state->ctx, crypto.sha256(), nullptr);
  return DigestHex(digest, length);
}
