// SHA-256 through libcrypto's EVP digest interface.
#include "output/sha256.h"

#include <openssl/evp.h>

#include <new>

struct Sha256State {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : m_state(new Sha256State{EVP_MD_CTX_new()}) {
  if (!m_state->ctx || EVP_DigestInit_ex(m_state->ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(m_state->ctx);
    delete m_state;
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(m_state->ctx);
  delete m_state;
}

void Sha256::Update(const void* bytes, std::size_t length) {
  if (length) EVP_DigestUpdate(m_state->ctx, bytes, length);
}

std::string Sha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(m_state->ctx, digest, &length);
  EVP_DigestInit_ex(m_state->ctx, EVP_sha256(), nullptr);
  return DigestHex(digest, length);
}
