// Sha256: the SHA-256 of a stream of bytes, through the system's library (libcrypto's EVP interface on
// Linux, which uses the processor's SHA instructions where it has them; CNG on Windows).
#pragma once

#include <cstddef>
#include <string>

// The digest's state, as the library behind it keeps it.
struct Sha256State;

// Whether digests can be made: on Linux, whether libcrypto is there to be loaded (it is loaded on first use,
// and this loads it when nothing has yet); false with the reason in `error`. It is asked before the first
// digest of a command is made (restore and verify at their start, a dump at its image's first write), so
// that a missing library is a clear refusal, never an exception no one catches.
bool Sha256Available(std::string& error);

class Sha256 {
 public:
  // Throws std::bad_alloc when the library cannot make a digest (out of memory), std::runtime_error when
  // there is no library (see Sha256Available).
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  // A moved-from digest may only be destroyed or assigned to.
  Sha256(Sha256&& other) noexcept : m_state(other.m_state) { other.m_state = nullptr; }
  Sha256& operator=(Sha256&& other) noexcept;

  void Update(const void* bytes, std::size_t length);
  // The digest as 64 lower-case hex digits; the hash starts again afterwards.
  std::string HexDigest();

 private:
  Sha256State* m_state;
};

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(const std::string& bytes);

// A digest's bytes as lower-case hex digits, two for each byte.
std::string DigestHex(const unsigned char* digest, std::size_t length);
