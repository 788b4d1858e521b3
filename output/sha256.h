// Sha256: the SHA-256 of a stream of bytes, through libcrypto's EVP interface (which uses the processor's
// SHA instructions where it has them).
#pragma once

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* bytes, std::size_t length);
  // The digest as 64 lower-case hex digits; the hash starts again afterwards.
  std::string HexDigest();

 private:
  evp_md_ctx_st* m_ctx;
};

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(const std::string& bytes);
