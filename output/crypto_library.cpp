// Loading libcrypto's digest functions with dlopen, once per process.
#include "output/crypto_library.h"

#include "platform/linux/loaded_library.h"

namespace {

constexpr const char* kLibrary = "libcrypto.so.3";

}  // namespace

const CryptoLibrary* LoadCryptoLibrary(std::string& error) {
  // Kept for the rest of the run: digests are made until the program ends.
  const auto resolve = [](void* handle, CryptoLibrary& c) {
    return ResolveFunction(handle, "EVP_MD_CTX_new", c.contextNew) &&
           ResolveFunction(handle, "EVP_MD_CTX_free", c.contextFree) &&
           ResolveFunction(handle, "EVP_DigestInit_ex", c.digestInit) &&
           ResolveFunction(handle, "EVP_DigestUpdate", c.digestUpdate) &&
           ResolveFunction(handle, "EVP_DigestFinal_ex", c.digestFinal) &&
           ResolveFunction(handle, "EVP_sha256", c.sha256);
  };
  const CryptoLibrary* crypto =
      LoadFunctionsOnce<CryptoLibrary>(kLibrary, "functions the SHA-256 of images is made with", resolve, error);
  if (!crypto) error = "SHA-256 cannot be made: " + error;
  return crypto;
}
