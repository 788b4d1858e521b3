// Sha256WarmUp: one digest made and dropped on a thread.
#include "output/sha256_warm_up.h"

#include <exception>
#include <system_error>

#include "output/sha256.h"

Sha256WarmUp::Sha256WarmUp() {
  try {
    m_thread = std::thread([] {
      try {
        Sha256 ready;
      } catch (const std::exception&) {
        // No memory or no library: the program's check of the library, or the copy's own digest, says so.
      }
    });
  } catch (const std::system_error&) {
    // No thread: the first digest readies the library itself.
  }
}

Sha256WarmUp::~Sha256WarmUp() {
  if (m_thread.joinable()) m_thread.join();
}
