// Memory on huge pages where the system gives them on request (Linux's madvise mode of transparent huge
// pages); elsewhere the ordinary heap, which FreeBlock returns to either way.
#include "output/huge_page_memory.h"

#include <cstdlib>
#include <mutex>
#include <utility>

#ifdef __linux__
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace huge_pages {

#ifdef __linux__
namespace {

// The last large block freed, kept for the next large block it can hold (and that needs at least half
// of it): its pages are in memory already. Faulting in fresh pages is what a large block costs (in a
// virtual machine about 3 ms per huge page when the host must back it anew), and a rescue's gathered
// writes are done with their block just as the dialog's pass asks for the hash's ring of the same size.
std::mutex g_spareMutex;
void* g_spare = nullptr;
std::size_t g_spareBytes = 0;

void* TakeSpare(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(g_spareMutex);
  if (!g_spare || g_spareBytes < bytes || g_spareBytes / 2 > bytes) return nullptr;
  void* block = g_spare;
  g_spare = nullptr;
  g_spareBytes = 0;
  return block;
}

}  // namespace
#endif

void* AllocateBlock(std::size_t bytes) noexcept {
  if (bytes == 0) bytes = 1;
#ifdef __linux__
  if (bytes >= kHugePageBytes) {
    if (void* spare = TakeSpare(bytes)) return spare;
    void* block = nullptr;
    if (::posix_memalign(&block, kHugePageBytes, bytes) != 0) return nullptr;
    // Only whole huge pages: a hint, whose failure leaves small pages.
    ::madvise(block, bytes / kHugePageBytes * kHugePageBytes, MADV_HUGEPAGE);
    return block;
  }
#endif
  return std::malloc(bytes);
}

void FreeBlock(void* block) noexcept {
#ifdef __linux__
  const std::size_t bytes = block ? ::malloc_usable_size(block) : 0;
  if (bytes >= kHugePageBytes) {
    std::lock_guard<std::mutex> lock(g_spareMutex);
    std::swap(block, g_spare);
    g_spareBytes = bytes;
  }
#endif
  std::free(block);
}

}  // namespace huge_pages
