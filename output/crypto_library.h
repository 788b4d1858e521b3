// CryptoLibrary: the functions of libcrypto's digest interface that Sha256 hashes with, loaded with dlopen
// the first time a digest is made (or on the warm-up's thread, while the stores are listed). Linked into
// the program, libcrypto was mapped, relocated and started at every start of every command: about 4 ms and
// 120 page faults here, all of them before the copy's first read.
#pragma once

#include <openssl/evp.h>

#include <string>

struct CryptoLibrary {
  decltype(&EVP_MD_CTX_new) contextNew = nullptr;
  decltype(&EVP_MD_CTX_free) contextFree = nullptr;
  decltype(&EVP_DigestInit_ex) digestInit = nullptr;
  decltype(&EVP_DigestUpdate) digestUpdate = nullptr;
  decltype(&EVP_DigestFinal_ex) digestFinal = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
};

// The library, loaded once per process and kept; nullptr with the reason in `error` when it cannot be
// loaded or lacks one of the functions. Safe to call from several threads at once: they wait for one load.
const CryptoLibrary* LoadCryptoLibrary(std::string& error);
