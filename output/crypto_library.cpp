// Loading libcrypto's digest functions with dlopen, once per process.
#include "output/crypto_library.h"

#include "platform/linux/loaded_library.h"

namespace {

constexpr const char* kLibrary = "libcrypto.so.3";

}  // namespace

const CryptoLibrary* LoadCryptoLibrary(std::string& error) {
  static std::string loadError;
  static const CryptoLibrary* library = []() -> const CryptoLibrary* {
    // Kept for the rest of the run: digests are made until the program ends.
    void* handle = LoadLibraryForRun(kLibrary, loadError);
    if (!handle) return nullptr;
    static CryptoLibrary c;
    const bool all = ResolveFunction(handle, "EVP_MD_CTX_new", c.contextNew) &&
                     ResolveFunction(handle, "EVP_MD_CTX_free", c.contextFree) &&
                     ResolveFunction(handle, "EVP_DigestInit_ex", c.digestInit) &&
                     ResolveFunction(handle, "EVP_DigestUpdate", c.digestUpdate) &&
                     ResolveFunction(handle, "EVP_DigestFinal_ex", c.digestFinal) &&
                     ResolveFunction(handle, "EVP_sha256", c.sha256);
    if (!all) {
      loadError = std::string(kLibrary) + " lacks functions the SHA-256 of images is made with";
      return nullptr;
    }
    return &c;
  }();
  if (!library) error = "SHA-256 cannot be made: " + loadError;
  return library;
}
